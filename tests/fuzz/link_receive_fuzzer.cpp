// Feeds arbitrary byte streams, cut into arbitrary chunks, through the MQTT frame splitter
// and the link's handling of received packets. Besides the sanitizers' checks it holds the
// splitter to one property: however the stream is cut, the same frames come out in the same
// order, and a bad length is found at the same frame.
#include "core/link/dyson_connection.h"
#include "core/link/mqtt_packets.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace nimbral {

// The fuzzer's way into a link that has no transport: its topic, its receive path, and a
// reset to the state of a fresh link between inputs.
class DysonConnectionTestAccess {
public:
    static void reset(DysonConnection& link) {
        link.disconnect();
        link.packetID_ = 1;
    }
    static void setTopic(DysonConnection& link, const QString& topic) {
        link.topic_ = topic;
        link.statusTopicUtf8_ = link.statusTopic().toUtf8();
    }
    static void receive(DysonConnection& link, const QByteArray& chunk) {
        link.receiveChunk(chunk, "Invalid MQTT response.");
    }
};

} // namespace nimbral

namespace {

using nimbral::MqttPacket;

struct Split {
    QList<MqttPacket> frames;
    std::string error;
    QByteArray rest;
};

// Splits chunk by chunk, as a link does, stopping at the first error.
Split split(const QList<QByteArray>& chunks) {
    Split result;
    QByteArray buffer;
    for (const QByteArray& chunk : chunks) {
        buffer.append(chunk);
        try {
            while (std::optional<MqttPacket> frame = nimbral::nextMqttFrame(buffer)) {
                if (frame->body.size() > nimbral::mqtt::kMaxBodySize) {
                    std::abort();
                }
                result.frames.append(*frame);
            }
        } catch (const nimbral::MqttFrameError& error) {
            result.error = error.what();
            result.rest = buffer;
            return result;
        }
    }
    result.rest = buffer;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const int cuts = provider.ConsumeIntegralInRange<int>(0, 8);
    QList<std::size_t> lengths;
    for (int i = 0; i < cuts; ++i) {
        lengths.append(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
    }
    const std::string stream = provider.ConsumeRemainingBytesAsString();
    const QByteArray bytes(stream.data(), static_cast<qsizetype>(stream.size()));

    QList<QByteArray> chunks;
    qsizetype offset = 0;
    for (const std::size_t length : lengths) {
        chunks.append(bytes.mid(offset, static_cast<qsizetype>(length)));
        offset = std::min(bytes.size(), offset + static_cast<qsizetype>(length));
    }
    chunks.append(bytes.mid(offset));

    const Split whole = split({bytes});
    const Split cut = split(chunks);
    if (whole.frames != cut.frames || whole.error != cut.error) {
        std::abort();
    }
    if (whole.error.empty() && whole.rest != cut.rest) {
        std::abort();
    }

    // The same chunks through a link: CONNACK, SUBACK, PUBLISH and PUBACK handling with no
    // transport underneath, so every packet the link would send is dropped. One link for the
    // whole run, reset between inputs, so that an input pays for its packets only.
    static std::size_t reports = 0;
    static nimbral::DysonConnection& link = []() -> nimbral::DysonConnection& {
        static nimbral::DysonConnection made;
        made.onStatus = [](const QString& text) {
            reports += static_cast<std::size_t>(text.size());
        };
        made.onReady = [](bool ready) {
            reports += ready ? 1 : 0;
        };
        made.onMessage = [](const QJsonObject& message) {
            reports += static_cast<std::size_t>(message.size());
        };
        nimbral::DysonConnectionTestAccess::setTopic(made, QStringLiteral("4/S"));
        return made;
    }();
    nimbral::DysonConnectionTestAccess::reset(link);
    for (const QByteArray& chunk : chunks) {
        nimbral::DysonConnectionTestAccess::receive(link, chunk);
    }
    return reports == SIZE_MAX ? 1 : 0;
}
