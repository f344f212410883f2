/*
 * Builds AccountReply values that start from a default reply and set exactly one of challenge,
 * devices or error, so the other two stay empty.
 */
#include "auth/account_reply.h"

#include <utility>

namespace nimbral {

AccountReply AccountReply::withChallenge(QString challenge) {
    AccountReply reply;
    reply.challenge = std::move(challenge);
    return reply;
}

AccountReply AccountReply::withDevices(QList<PairedDevice> devices) {
    AccountReply reply;
    reply.devices = std::move(devices);
    return reply;
}

AccountReply AccountReply::withError(QString sentence) {
    AccountReply reply;
    reply.error = std::move(sentence);
    return reply;
}

} // namespace nimbral
