/*
 * Runs a discovery test twice over: the outer run checks for root, the tools and namespace
 * support, then starts the same test binary under unshare with a marker variable and a gtest
 * filter naming only the current test, and relays its output and result. Inside, the constructor
 * mounts a fresh /run, sets the IPv6 sysctls for the chosen families, builds the veth pair with
 * its addresses, writes the bus and daemon configurations, starts a dbus-daemon and points
 * DBUS_SYSTEM_BUS_ADDRESS at it. startDaemon() relies on that bus, and announce() and
 * announceAddress() each start an avahi-publish process that the object keeps until withdraw() or
 * its end. The destructor ends publishers first, then the daemon, then the bus.
 */
#include "tests/support/avahi_namespace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace nimbral::test {
namespace {

// Set only in the environment of the child that runInside() starts; inside() tests whether it is
// present, not its value.
const char* const kInsideVariable = "NIMBRAL_AVAHI_NAMESPACE";

// d0 only, so that the daemon never looks at another interface; IPv6 as the namespace has it.
const char* const kAvahiConf = R"([server]
use-ipv4=yes
use-ipv6=%1
allow-interfaces=d0
enable-dbus=yes
[publish]
publish-addresses=yes
[reflector]
[rlimits]
)";

// A system bus that lets everyone do everything: it lives and dies with the namespace.
const char* const kBusConf =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

// True only when the file opened and every byte was written; an existing file is truncated first.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Turns the event loop until the process has printed `text`, or fails.
bool waitForOutput(QProcess& process, const QString& text, QString& seen, int timeoutMs) {
    // The predicate also ends the wait once the process has exited, so a program that dies at
    // start fails at once instead of after timeoutMs.
    const bool found = QTest::qWaitFor(
        [&] {
            // Output accumulates over polls because the awaited text can arrive split across two
            // reads; seen also gives the caller the whole output for its failure message.
            seen += QString::fromLocal8Bit(process.readAll());
            return seen.contains(text) || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // qWaitFor also returns true when the process ended, so the text is checked once more to tell
    // an exit apart from success.
    return found && seen.contains(text);
}

// Asks the process to end with SIGTERM and falls back to SIGKILL after 3 s; a process that never
// started or has already ended is left alone.
void end(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

} // namespace

bool AvahiNamespace::inside() {
    return qEnvironmentVariableIsSet(kInsideVariable);
}

// A command that outlives timeoutMs is killed and yields -1, as does a crash; output, with stderr
// merged in, is read only after the process ended.
int AvahiNamespace::run(const QString& program, const QStringList& arguments, QString* output,
                        int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::optional<QString> AvahiNamespace::runInside() {
    // Checked first, as unshare --net needs root and everything after it would only fail later.
    if (geteuid() != 0) {
        return QStringLiteral("a network namespace needs root");
    }
    // Each tool is looked up on PATH and then under /usr/sbin, since PATH need not include it; the
    // first missing one becomes the reason the caller skips with.
    for (const char* tool :
         {"unshare", "ip", "mount", "dbus-daemon", "avahi-daemon", "avahi-publish", "mosquitto"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool))) {
            return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(tool);
        }
    }
    QString refusal;
    // A trial unshare that only runs true tells namespaces refused on this machine apart from a
    // failing test, and its output goes into the reason.
    if (run(QStringLiteral("unshare"), {"--net", "--mount", "true"}, &refusal) != 0) {
        return QStringLiteral("unshare --net --mount is refused here: ") + refusal.trimmed();
    }

    // The filter makes the child run this one test alone: for test Resolves of suite Discovery it
    // is --gtest_filter=Discovery.Resolves.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The marker makes inside() true in the child, so the test there builds the namespace instead
    // of starting yet another child.
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), filter});
    // The whole inner test gets 100 s; on timeout the child is killed and its output so far is
    // still relayed.
    const bool finished = child.waitForFinished(100'000);
    if (!finished) {
        child.kill();
        child.waitForFinished(3000);
    }
    const QByteArray output = child.readAll();
    // The inner run's own lines (its measurements among them) belong in this test's log.
    std::fwrite(output.constData(), 1, static_cast<size_t>(output.size()), stdout);
    std::fflush(stdout);
    // Failures are recorded here rather than returned: nullopt means the inner run took place, so
    // the caller does not skip.
    EXPECT_TRUE(finished) << "the run inside the namespace did not end in time";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the run inside the namespace failed";
    return std::nullopt;
}

AvahiNamespace::AvahiNamespace(const QString& directory, Families families)
    : directory_(directory) {
    // The steps below change the mount and network setup of this very process, so they are refused
    // outside the namespace that runInside() made.
    if (!inside()) {
        ADD_FAILURE() << "AvahiNamespace made outside its namespace";
        return;
    }
    // A /run of our own: the daemon keeps its pid file and socket there, and other runs on
    // this machine keep theirs.
    const bool both = families == Families::both;
    // The mkdir comes after the mount so that the directory is made in the new tmpfs, where the
    // daemon expects it.
    std::vector<std::pair<QString, QStringList>> steps = {
        {"mount", {"-t", "tmpfs", "tmpfs", "/run"}},
        {"mkdir", {"-p", "/run/avahi-daemon"}},
    };
    if (both) {
        // No duplicate address detection: an address is usable (and published) at once
        // instead of some seconds later, and nothing on this link could hold it already.
        steps.insert(steps.end(), {{"sysctl", {"-q", "-w", "net.ipv6.conf.all.disable_ipv6=0"}},
                                   {"sysctl", {"-q", "-w", "net.ipv6.conf.default.disable_ipv6=0"}},
                                   {"sysctl", {"-q", "-w", "net.ipv6.conf.all.accept_dad=0"}},
                                   {"sysctl", {"-q", "-w", "net.ipv6.conf.default.accept_dad=0"}}});
    } else {
        // IPv4 only: a resolution must name the one address the test's broker listens on,
        // never d0's IPv6 link-local one.
        steps.insert(steps.end(),
                     {{"sysctl", {"-q", "-w", "net.ipv6.conf.all.disable_ipv6=1"}},
                      {"sysctl", {"-q", "-w", "net.ipv6.conf.default.disable_ipv6=1"}}});
    }
    // lo is brought up for local connections, both veth ends are brought up because a veth end
    // carries traffic only when its peer is up too, and multicast on d0 is what mDNS needs.
    steps.insert(steps.end(),
                 {{"ip", {"link", "set", "lo", "up"}},
                  {"ip", {"link", "add", "d0", "type", "veth", "peer", "name", "d1"}},
                  {"ip", {"link", "set", "d1", "up"}},
                  {"ip", {"link", "set", "d0", "multicast", "on", "up"}},
                  {"ip", {"addr", "add", QStringLiteral("%1/24").arg(kAddress), "dev", "d0"}}});
    // nodad turns off duplicate address detection for this one address, in line with the
    // accept_dad sysctls above.
    if (both) {
        steps.push_back(
            {"ip",
             {"-6", "addr", "add", QStringLiteral("%1/64").arg(kAddress6), "dev", "d0", "nodad"}});
    }
    // Steps run in order; the first failing one stops the constructor with ready_ still false and
    // reports its command line and output.
    for (const auto& [program, arguments] : steps) {
        QString output;
        if (run(program, arguments, &output) != 0) {
            ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                          << ": " << output.toStdString();
            return;
        }
    }
    // The socket and configuration files go under the caller's directory; bus.conf gets the socket
    // path and avahi.conf gets yes or no for use-ipv6.
    const QString socket = QDir(directory_).filePath(QStringLiteral("system_bus_socket"));
    const QString busConf = QDir(directory_).filePath(QStringLiteral("bus.conf"));
    const QString avahiConf = QDir(directory_).filePath(QStringLiteral("avahi.conf"));
    if (!writeFile(busConf, QString::fromLatin1(kBusConf).arg(socket).toUtf8()) ||
        !writeFile(avahiConf, QString::fromLatin1(kAvahiConf).arg(both ? "yes" : "no").toUtf8())) {
        ADD_FAILURE() << "cannot write the configuration under " << directory_.toStdString();
        return;
    }
    bus_.setProcessChannelMode(QProcess::MergedChannels);
    // --print-address makes the daemon write its address once it listens, which is the text waited
    // for below.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + busConf, QStringLiteral("--nofork"),
                QStringLiteral("--print-address")});
    QString seen;
    if (!waitForOutput(bus_, QStringLiteral("unix:path="), seen, 10'000)) {
        ADD_FAILURE() << "the namespace's system bus did not start: " << seen.toStdString();
        return;
    }
    // Our own Avahi client, the daemon and the publishers all take the bus from here.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", (QStringLiteral("unix:path=") + socket).toUtf8());
    // Every earlier return leaves ready_ false, so a test checks ready() before going on.
    ready_ = true;
}

AvahiNamespace::~AvahiNamespace() {
    // Publishers end first so that their services are withdrawn through a running daemon; the bus
    // goes last because both depend on it.
    for (const auto& announcement : announcements_) {
        end(announcement->process);
    }
    end(daemon_);
    end(bus_);
}

bool AvahiNamespace::startDaemon() {
    // A daemon that is already running is ended first, so calling this again restarts it, for
    // example after killDaemon().
    end(daemon_);
    // A daemon that was killed leaves its pid file behind.
    QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // Runs as root without chroot or rlimits, with the configuration the constructor wrote, which
    // limits it to d0.
    daemon_.start(QStringLiteral("avahi-daemon"),
                  {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                   QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                   QDir(directory_).filePath(QStringLiteral("avahi.conf"))});
    QString seen;
    if (!waitForOutput(daemon_, QStringLiteral("Server startup complete"), seen, 20'000)) {
        ADD_FAILURE() << "avahi-daemon did not start: " << seen.toStdString();
        return false;
    }
    return true;
}

void AvahiNamespace::killDaemon() {
    // SIGKILL skips the daemon's own shutdown and leaves its pid file behind, which startDaemon()
    // removes.
    daemon_.kill();
    daemon_.waitForFinished(3000);
}

AvahiNamespace::Announcement* AvahiNamespace::announce(const QString& name, quint16 port,
                                                       const QString& host) {
    // For name Kitchen, host other.local and port 1883 the arguments become -s -H other.local
    // Kitchen, then the service type, then 1883.
    QStringList arguments{QStringLiteral("-s")};
    if (!host.isEmpty()) {
        arguments << QStringLiteral("-H") << host;
    }
    arguments << name << QStringLiteral("_dyson_mqtt._tcp") << QString::number(port);
    return publish(name, arguments);
}

AvahiNamespace::Announcement* AvahiNamespace::announceAddress(const QString& host,
                                                              const QString& address) {
    // -a publishes an address record, and -R leaves out its reverse record.
    return publish(host, {QStringLiteral("-a"), QStringLiteral("-R"), host, address});
}

AvahiNamespace::Announcement* AvahiNamespace::publish(const QString& name,
                                                      const QStringList& arguments) {
    // Each announcement is held through a unique_ptr in a std::list, so the returned pointer stays
    // valid as more are added.
    auto announcement = std::make_unique<Announcement>();
    announcement->name = name;
    announcement->process.setProcessChannelMode(QProcess::MergedChannels);
    announcement->process.start(QStringLiteral("avahi-publish"), arguments);
    QString seen;
    // A publisher that never reports success is still kept and returned, after failing the test,
    // so that the destructor ends it.
    if (!waitForOutput(announcement->process, QStringLiteral("Established under name"), seen,
                       20'000)) {
        ADD_FAILURE() << "avahi-publish " << arguments.join(' ').toStdString() << ": "
                      << seen.toStdString();
    }
    announcements_.push_back(std::move(announcement));
    return announcements_.back().get();
}

void AvahiNamespace::withdraw(Announcement* announcement) {
    // The announcement stays in the list with its process ended; end() in the destructor then does
    // nothing for it.
    end(announcement->process);
}

} // namespace nimbral::test
