#pragma once

#include "auth/account_client.h"
#include "auth/account_reply.h"
#include "auth/account_settings.h"

#include <functional>
#include <memory>

namespace nimbral {

// The app's one account client, held for the life of the app. It runs each sign-in step
// on the event loop (the client's HTTPS exchanges never block the main thread) and hands
// the reply back on the main thread. It adds nothing to a reply and never fails: every
// failure of the account client arrives as the reply's error sentence. The client is made
// at its first use: its HTTPS transport reads the system's TLS set-up and certificates,
// which most launches, signing nobody in, never need.
class AuthBridge {
public:
    // The default settings reach the real account service; tests point them elsewhere.
    explicit AuthBridge(AccountSettings settings = AccountSettings());

    // Runs one step. `completion` is called exactly once, never from inside this call,
    // unless this bridge is destroyed first (then never).
    void handle(const AccountClient::Request& request,
                std::function<void(AccountReply)> completion);

    AccountClient& client();

private:
    AccountSettings settings_;
    std::unique_ptr<AccountClient> client_; // made by client()
};

} // namespace nimbral
