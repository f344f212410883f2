#include "app/coordinator/sign_in/auth_bridge.h"

namespace nimbral {

AuthBridge::AuthBridge(AccountSettings settings)
    : client_(std::make_unique<AccountClient>(std::move(settings))) {}

void AuthBridge::handle(const AccountClient::Request& request,
                        std::function<void(AccountReply)> completion) {
    client_->handle(request, std::move(completion));
}

} // namespace nimbral
