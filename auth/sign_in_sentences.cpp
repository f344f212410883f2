/*
 * Returns each fixed sentence the sign-in shows as a QStringLiteral, so a call builds its text
 * without parsing or lookup; only the device-list refusal takes a value.
 */
#include "auth/sign_in_sentences.h"

namespace nimbral::sign_in {

QString invalidRequestSentence() {
    return QStringLiteral("Invalid sign-in request. Start again with your MyDyson email address.");
}

QString beginFailedSentence() {
    return QStringLiteral("Could not send a verification code. Check your email address, account "
                          "region and internet connection, then try again.");
}

QString completeFailedSentence() {
    return QStringLiteral(
        "Sign-in failed. Check your password and email code, or request a new code.");
}

// arg fills %1 with the status, so status 403 reads "(HTTP 403)".
QString deviceListRejectedSentence(qint64 status) {
    return QStringLiteral(
               "Signed in, but Dyson rejected the device-list request (HTTP %1). Please try again.")
        .arg(status);
}

QString deviceListUnreadableSentence() {
    return QStringLiteral("Signed in, but Nimbral could not read Dyson\u2019s device list. Your "
                          "saved pairing has not changed.");
}

QString deviceListNotDownloadedSentence() {
    return QStringLiteral("Signed in, but could not download your purifiers. Check your internet "
                          "connection and try again.");
}

} // namespace nimbral::sign_in
