// Benchmark: the cost of one bridge round trip next to a bare Unix-socket echo with the
// same request line, both measured in this run, and 16 client threads making 1,000
// requests each.
//
//   nimbral_ipc_bench [--benchmark_* options]
#include "core/model/control_error.h"
#include "ipc/bridge_wire.h"
#include "ipc/local_bridge_client.h"
#include "ipc/local_bridge_server.h"
#include "ipc/unique_fd.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimbral;

namespace {

// Set in main() before any measurement starts, then only read by the runner and client threads.
QString bridgePath;
QString echoPath;

// The one request every measurement sends, so the echo and the bridge get the same line.
ControlRequest benchRequest() {
    ControlRequest request;
    request.action = QStringLiteral("set_fan_speed");
    request.deviceID = QStringLiteral("NK6-EU-MHA0000A");
    request.speed = 4;
    return request;
}

// The baseline: a server thread that accepts each connection, reads one line and sends it
// straight back, with nothing else in between.
class EchoServer {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    explicit EchoServer(const QString& path) {
        const sockaddr_un address = makeUnixAddress(path);
        listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listen_.get(), 16);
        thread_ = std::thread([this] { run(); });
    }
    // Shutting down the listening socket makes the blocked accept4 fail, which ends run() so that
    // join() returns.
    ~EchoServer() {
        ::shutdown(listen_.get(), SHUT_RDWR);
        thread_.join();
    }

private:
    void run() {
        for (;;) {
            // Connections are served one at a time; each one closes when connection leaves scope
            // after its reply.
            const UniqueFd connection(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid()) {
                return;
            }
            char buffer[4096];
            QByteArray line;
            ssize_t n = 0;
            // Reads until the buffer holds a newline or the peer closes; the whole line, newline
            // included, is sent back.
            while (!line.contains('\n') &&
                   (n = ::recv(connection.get(), buffer, sizeof buffer, 0)) > 0) {
                line.append(buffer, n);
            }
            ::send(connection.get(), line.constData(), static_cast<size_t>(line.size()),
                   MSG_NOSIGNAL);
        }
    }

    UniqueFd listen_;
    std::thread thread_;
};

void BM_UnixSocketEcho(benchmark::State& state) {
    const QByteArray line = encodeBridgeRequest(benchRequest()) + '\n';
    const sockaddr_un address = makeUnixAddress(echoPath);
    for (auto _ : state) {
        // Each iteration opens a new connection, so connect and close are part of the measured
        // time.
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect failed");
            break;
        }
        ::send(fd.get(), line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL);
        char buffer[4096];
        QByteArray reply;
        ssize_t n = 0;
        while (!reply.contains('\n') && (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, n);
        }
        benchmark::DoNotOptimize(reply);
    }
}
// Real time rather than CPU time, since most of the cost is waiting on the server thread; each
// benchmark runs for at least 2 s.
BENCHMARK(BM_UnixSocketEcho)->UseRealTime()->MinTime(2.0);

void BM_BridgeRoundTrip(benchmark::State& state) {
    const ControlRequest request = benchRequest();
    for (auto _ : state) {
        // Any exception from the call ends this benchmark with its message instead of aborting the
        // whole run.
        try {
            benchmark::DoNotOptimize(LocalBridgeClient::call(request, bridgePath));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime()->MinTime(2.0);

// 16 clients, each sending its next request as soon as the last reply arrived.
void runLoad() {
    constexpr int kClients = 16;
    constexpr int kRequests = 1000;
    // Atomic because all client threads add to it at the same time.
    std::atomic<int> errors{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            const ControlRequest request = benchRequest();
            for (int i = 0; i < kRequests; ++i) {
                try {
                    const ControlReply reply = LocalBridgeClient::call(request, bridgePath);
                    // A reply counts as good only when it has no error and carries the message ok
                    // that the handler in main() sends.
                    if (reply.error || reply.message != QStringLiteral("ok")) {
                        ++errors;
                    }
                } catch (const ControlException& e) {
                    std::fprintf(stderr, "load: %s\n", e.what());
                    ++errors;
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    // Covers thread start to the last join: 16 × 1000 = 16,000 requests in 2.00 s prints 8000
    // requests/s.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("load: %d clients x %d requests in %.2f s (%.0f requests/s), %d errors\n", kClients,
                kRequests, seconds, kClients * kRequests / seconds, errors.load());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Initialize removes the --benchmark_ options it knows from argc and argv.
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    bridgePath = dir.filePath(QStringLiteral("nimbral.sock"));
    echoPath = dir.filePath(QStringLiteral("echo.sock"));

    // The handler replies ok at once, so the round trip measures the bridge itself and no device
    // work.
    LocalBridgeServer server;
    server.start(bridgePath, [](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        reply(ControlReply{std::nullopt, std::nullopt, QStringLiteral("ok")});
    });
    EchoServer echo(echoPath);

    // The handler runs on this main thread, so the measurements run beside it.
    std::thread runner([&app] {
        benchmark::RunSpecifiedBenchmarks();
        runLoad();
        // Queued so that quit runs on the main thread and ends exec() once all measurements are
        // done.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // runner is joined only after exec() returns, which its own queued quit brings about.
    app.exec();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
