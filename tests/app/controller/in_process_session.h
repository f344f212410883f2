#pragma once

#include "tests/support/app_session.h"

#include <memory>

namespace nimbral::test {

// Moves this test process into a session of its own (XDG folders, session bus, keyring).
// The keyring library and Qt keep their first session-bus connection for the life of the
// process, so only the first test of a process can have one: ctest runs every test in a
// process of its own; a later test in a shared process gets null and skips.
std::unique_ptr<AppSession> enterProcessSession(AppSession::Options options = {});

} // namespace nimbral::test
