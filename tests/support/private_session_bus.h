#pragma once

namespace nimbral::test {

// Gives this test process a D-Bus session bus of its own, so that tests running side by
// side can each own well-known names such as "org.freedesktop.Notifications". The bus runs
// until the process ends; processes the test starts inherit it. Call it before anything in
// the process touches the session bus (the D-Bus fixtures do).
void usePrivateSessionBus();

} // namespace nimbral::test
