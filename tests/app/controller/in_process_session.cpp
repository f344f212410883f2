/*
 * Hands out one test session per process: the first call builds and applies it, and every later
 * call returns null.
 */
#include "tests/app/controller/in_process_session.h"

namespace nimbral::test {

std::unique_ptr<AppSession> enterProcessSession(AppSession::Options options) {
    static bool taken = false;
    if (taken) {
        return nullptr;
    }
    taken = true;
    auto session = std::make_unique<AppSession>(options);
    session->apply();
    return session;
}

} // namespace nimbral::test
