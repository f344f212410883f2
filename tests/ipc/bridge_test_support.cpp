/*
 * Helpers shared by the bridge tests. They print replies and errors readably, and keep the patient
 * timings in force through a namespace-scope ScopedBridgeTimings. They turn a client call's
 * exceptions into a CallOutcome value, run that call on its own thread, and pump this thread's Qt
 * events until a condition or future is ready.
 */
#include "tests/ipc/bridge_test_support.h"

#include "core/util/json_fields.h"
#include "ipc/local_bridge_client.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <thread>

namespace nimbral {

void PrintTo(const ControlReply& reply, std::ostream* os) {
    *os << QJsonDocument(reply.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

void PrintTo(ControlError error, std::ostream* os) {
    *os << rawValue(error).toStdString();
}

namespace test {
namespace {

// The programs' own deadlines (2 s for the main thread to take a request up) are bets on a
// quick machine that a test not about them must not make.
const ScopedBridgeTimings patientByDefault(kPatientTimings);

} // namespace

// Copies the patient timings and overwrites only the chosen field through the member pointer. For
// example, &BridgeTimings::replyWait with 0.5 yields io 30, startDeadline 30, replyWait 0.5.
BridgeTimings patientTimingsWith(double BridgeTimings::*deadline, double seconds) {
    BridgeTimings timings = kPatientTimings;
    timings.*deadline = seconds;
    return timings;
}

// Only these two exception types become values; any other exception still propagates to the
// caller.
CallOutcome callOutcome(const ControlRequest& request, const std::optional<QString>& path) {
    try {
        return LocalBridgeClient::call(request, path);
    } catch (const ControlException& e) {
        return e.error();
    } catch (const JsonDecodeError&) {
        return DecodeFailed{};
    }
}

std::future<CallOutcome> callInBackground(const ControlRequest& request,
                                          const std::optional<QString>& path) {
    // The request and path are captured by copy, so the caller's objects may go away before the
    // thread runs.
    return std::async(std::launch::async, [request, path] { return callOutcome(request, path); });
}

bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short sleep keeps the wait from spinning a core between event batches.
        QThread::usleep(200);
    }
    return true;
}

bool runEventsUntilReady(std::future<CallOutcome>& future, std::chrono::milliseconds limit) {
    return runEventsUntil(
        [&future] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        limit);
}

ControlRequest powerRequest(const QString& deviceID) {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.deviceID = deviceID;
    request.enabled = true;
    return request;
}

ControlReply messageReply(const QString& text) {
    return ControlReply{std::nullopt, std::nullopt, text};
}

} // namespace test
} // namespace nimbral
