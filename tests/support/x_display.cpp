/*
 * Runs a private Xvfb server and returns its display name; the destructor terminates it and waits
 * up to five seconds.
 */
#include "tests/support/x_display.h"

#include "tests/support/wait_until.h"

namespace nimbral::test {

XDisplay::~XDisplay() {
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
}

std::optional<QString> XDisplay::start() {
    xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
    // "-displayfd 1" makes Xvfb choose a free display and write its number on standard output,
    // which start reads as one line.
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    if (!xvfb_.waitForStarted(10000) ||
        !waitUntil([&] { return xvfb_.canReadLine() || xvfb_.state() == QProcess::NotRunning; })) {
        return std::nullopt;
    }
    // Example: the line "42\n" gives ":42". An empty line, as read from a server that exited,
    // gives nothing.
    const QByteArray number = xvfb_.readLine().trimmed();
    if (number.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace nimbral::test
