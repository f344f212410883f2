#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace nimbral::test {

// A private X display (Xvfb on a display number it picks itself), for tests that need a
// real window system: a tray host, window properties. It stops with the object.
class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts the server and returns its DISPLAY value, or nothing when it did not start.
    std::optional<QString> start();

private:
    QProcess xvfb_;
};

} // namespace nimbral::test
