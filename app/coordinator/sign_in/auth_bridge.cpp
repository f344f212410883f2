/*
 * Hands each sign-in request to one AccountClient, made from the stored settings at first use.
 */
#include "app/coordinator/sign_in/auth_bridge.h"

namespace nimbral {

AuthBridge::AuthBridge(AccountSettings settings) : settings_(std::move(settings)) {}

void AuthBridge::handle(const AccountClient::Request& request,
                        std::function<void(AccountReply)> completion) {
    client().handle(request, std::move(completion));
}

AccountClient& AuthBridge::client() {
    // Made once; every later call reuses it.
    if (!client_) {
        client_ = std::make_unique<AccountClient>(settings_);
    }
    return *client_;
}

} // namespace nimbral
