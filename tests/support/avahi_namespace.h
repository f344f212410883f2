#pragma once

#include <QProcess>
#include <QString>

#include <list>
#include <memory>
#include <optional>

namespace nimbral::test {

// A private network for discovery tests: a network and mount namespace with a veth pair
// (d0 holds 10.77.0.1/24 with multicast), a system bus of its own and avahi-daemon serving
// d0 only, so that a real daemon browses and resolves without touching the host's network,
// bus or daemon. Needs root.
//
// IPv4 only by default: IPv6 is off and the daemon uses IPv4 alone. With both families, d0
// also holds the unique local address fd77::1/64 (beside its link-local one, which Avahi
// does not publish while a global address is there) and the daemon uses both, as on a home
// network that hands out an IPv6 prefix.
//
// A test runs itself twice: outside, `runInside()` starts the same test binary, filtered to
// the current test, inside fresh namespaces and reports how it went; inside, `inside()` is
// true and the test builds an AvahiNamespace, which brings up the network, the bus and the
// daemon, and takes everything down again when it goes.
class AvahiNamespace {
public:
    static constexpr const char* kAddress = "10.77.0.1";
    static constexpr const char* kAddress6 = "fd77::1";

    enum class Families { ipv4, both };

    // True in the process that runInside() started.
    static bool inside();

    // Runs the current test inside new namespaces. A reason when that cannot be done here
    // (not root, namespaces refused, a tool missing): the caller skips with it. Otherwise
    // nothing, after failing the calling test if the inner run failed (its output is shown).
    static std::optional<QString> runInside();

    // Brings the network and the bus up; files go under `directory`.
    explicit AvahiNamespace(const QString& directory, Families families = Families::ipv4);
    ~AvahiNamespace();
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    // False (after failing the test) when the network or the bus did not come up.
    bool ready() const { return ready_; }

    // Starts avahi-daemon and waits until it serves; false (after failing the test) if not.
    bool startDaemon();
    // Ends the daemon at once (SIGKILL), as a crash would.
    void killDaemon();

    // Announces a service with avahi-publish until withdraw() or the end of the namespace;
    // waits until the daemon has established it. With a `host`, the service names that host
    // instead of this computer.
    struct Announcement;
    Announcement* announce(const QString& name, quint16 port, const QString& host = {});
    // Announces an address record for a host name (without its reverse record).
    Announcement* announceAddress(const QString& host, const QString& address);
    // Ends the publisher (SIGTERM): the daemon withdraws the service.
    void withdraw(Announcement* announcement);

    // Runs a command to its end with a time limit; its exit status, or -1.
    static int run(const QString& program, const QStringList& arguments, QString* output = nullptr,
                   int timeoutMs = 10'000);

private:
    Announcement* publish(const QString& name, const QStringList& arguments);

    QString directory_;
    bool ready_ = false;
    QProcess bus_;
    QProcess daemon_;
    std::list<std::unique_ptr<Announcement>> announcements_;
};

struct AvahiNamespace::Announcement {
    QString name;
    QProcess process;
};

} // namespace nimbral::test
