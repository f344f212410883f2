#pragma once

#include <QString>

#include <stdexcept>

namespace nimbral {

// The failure of a set intent: domain "Nimbral", a code 1 to 3 and the sentence shown to
// the user, which is all the error carries.
class IntentError : public std::runtime_error {
public:
    enum Code {
        noPurifier = 1,     // no purifier is configured
        appUnreachable = 2, // the bridge call failed in any way
        appRefused = 3,     // the app answered with an error
    };

    IntentError(Code code, QString localizedDescription);

    QString domain() const;
    Code code() const { return code_; }
    const QString& localizedDescription() const { return description_; }

private:
    Code code_;
    QString description_;
};

} // namespace nimbral
