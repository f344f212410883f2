// Plays the account service to the sign-in client: each line of the input after the first
// is the body of one answer, given in the order the client asks (service checks are
// answered by themselves). A line "!NNN" answers with that HTTP status and no body; when
// the lines run out, every further call fails as unreachable. The first byte chooses:
//   0: a begin step (account status, then the code's challenge);
//   1: a complete step (token, device list);
//   2: a complete step with cloud credentials (token, device list, one answer per device);
//   3: the rest of the first line and the lines after it are one cloud-credential answer,
//      decoded and vetted as the complete step does, without the steps before it.
// Every step must answer exactly once with exactly one of its three fields, every request
// must keep its header lines whole, and what it pairs must be what the app can store and use.
#include "auth/account_client.h"
#include "auth/manifest_device.h"
#include "core/util/json_fields.h"
#include "fuzz_checks.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdint>
#include <deque>
#include <optional>

using namespace nimbral;
using fuzz::require;

namespace {

class ScriptedService final : public AccountTransport {
public:
    struct Call {
        HttpRequest request;
        Completion done;
    };

    void perform(const HttpRequest& request, Completion done) override {
        for (const auto& [name, value] : request.headers) {
            require(!name.contains('\r') && !name.contains('\n') && !value.contains('\r') &&
                    !value.contains('\n'));
        }
        if (!request.body.isEmpty()) {
            require(QJsonDocument::fromJson(request.body).isObject());
        }
        calls.push_back(Call{request, std::move(done)});
    }

    std::deque<Call> calls;
};

AccountResult<HttpResponse> answerFrom(std::deque<QByteArray>& lines, const HttpRequest& request) {
    if (request.url.path().endsWith(QLatin1String("/version"))) {
        return HttpResponse{200, {}, false};
    }
    if (lines.empty()) {
        return AccountFailure::transport(QStringLiteral("unreachable"));
    }
    const QByteArray line = std::move(lines.front());
    lines.pop_front();
    if (line.startsWith('!')) {
        return HttpResponse{line.mid(1).toInt(), {}, false};
    }
    return HttpResponse{200, line, false};
}

void requireSoundReply(const AccountReply& reply, bool complete, bool cloud) {
    require(int(reply.challenge.has_value()) + int(reply.devices.has_value()) +
                int(reply.error.has_value()) ==
            1);
    if (reply.error) {
        require(!reply.error->isEmpty());
        return;
    }
    require(complete == reply.devices.has_value());
    if (reply.devices) {
        for (const PairedDevice& device : *reply.devices) {
            require(device.supported() && isUsableSerial(device.serial) && !device.name.isEmpty() &&
                    !device.password.isEmpty());
            require(cloud || !device.cloud);
            if (device.cloud) {
                require(device.cloud->request().has_value());
                fuzz::requireSoundCloudRequest(*device.cloud);
            }
        }
        fuzz::requireStoredAlike(*reply.devices);
    }
}

void vetCloudAnswer(const QByteArray& body) {
    try {
        const CloudCredentials cloud = CloudCredentials::fromJson(json::parseDocument(body));
        fuzz::requireSoundCloudRequest(cloud);
        require(CloudCredentials::fromJson(cloud.toJson()) == cloud);
    } catch (const JsonDecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "account_reply_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 4;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    if (mode == 3) {
        vetCloudAnswer(rest);
        return 0;
    }
    const bool complete = mode != 0;
    const bool cloud = mode == 2;
    std::deque<QByteArray> lines;
    const QList<QByteArray> split = rest.split('\n');
    if (split.size() > 32) {
        return 0;
    }
    // The rest of the first line is the choice's own; answers start on the next line.
    for (qsizetype i = 1; i < split.size(); ++i) {
        lines.push_back(split[i]);
    }

    auto service = std::make_unique<ScriptedService>();
    ScriptedService* calls = service.get();
    AccountClient client(AccountSettings{}, std::move(service));
    AccountClient::Request request{{QStringLiteral("Email"), QStringLiteral("a@example.com")}};
    if (complete) {
        request.insert(QStringLiteral("Action"), QStringLiteral("complete"));
        request.insert(QStringLiteral("Challenge"),
                       QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        request.insert(QStringLiteral("Password"), QStringLiteral("secret"));
        request.insert(QStringLiteral("Code"), QStringLiteral("123456"));
        request.insert(QStringLiteral("Cloud"), cloud ? QStringLiteral("true") : QString());
    } else {
        request.insert(QStringLiteral("Action"), QStringLiteral("begin"));
    }

    int replies = 0;
    std::optional<AccountReply> reply;
    client.handle(request, [&](AccountReply answer) {
        ++replies;
        reply = std::move(answer);
    });
    // Answers go out one at a time, each from outside the client's own call, as a real
    // transport's would. A client that neither asks nor answers is stuck.
    int idle = 0;
    while (!reply) {
        if (!calls->calls.empty()) {
            ScriptedService::Call call = std::move(calls->calls.front());
            calls->calls.pop_front();
            call.done(answerFrom(lines, call.request));
            idle = 0;
        } else {
            QCoreApplication::processEvents();
            require(++idle < 1000);
        }
    }
    QCoreApplication::processEvents();
    require(replies == 1 && calls->calls.empty());
    requireSoundReply(*reply, complete, cloud);
    return 0;
}
