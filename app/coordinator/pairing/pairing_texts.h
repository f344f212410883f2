#pragma once

#include <QString>

namespace nimbral::pairing_texts {

// The sentence of a keyring failure, with the keyring's error number.
inline QString keyringFailed(int code) {
    return QStringLiteral("Keyring access failed (%1). Unlock your login keyring and try again.")
        .arg(code);
}
// A stored item that does not decode: the decoder's detail goes to the log only.
inline QString unreadable() {
    return QStringLiteral("Saved pairing could not be read. Sign in to pair your purifiers again.");
}

} // namespace nimbral::pairing_texts
