#include "core/history/air_history_file_reader.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbral {
namespace {

// root object, history object, samples array, sample object, values array; anything deeper
// lives in a key the app does not write, and Qt's reader has its own depth limit there.
constexpr size_t kMaximumDepth = 32;

using simdjson::dom::element;
using simdjson::dom::element_type;

// The metric keys as they appear in "values", in AirMetric order.
constexpr std::array<std::string_view, kAllAirMetrics.size()> kMetricKeys = {
    "pm25", "pm10", "temperature", "humidity", "voc", "nitrogenDioxide", "formaldehyde",
};
static_assert(kMetricKeys.size() == kAllAirMetrics.size());

// A number as Qt's reader would take it, or nothing when the two readers might disagree.
// Integers read the same way in both; a fraction or exponent form that rounds to zero is
// where Qt differs (see the class comment).
std::optional<double> number(const element& value) {
    switch (value.type()) {
    case element_type::INT64:
        return static_cast<double>(int64_t(value));
    case element_type::UINT64:
        return static_cast<double>(uint64_t(value));
    case element_type::DOUBLE: {
        const double read = double(value);
        if (read == 0.0) {
            return std::nullopt;
        }
        return read;
    }
    default:
        return std::nullopt;
    }
}

// A value in a key the app does not read: Qt's reader still refuses the whole text for a
// number in it, so every number in it gets the same test as the ones that are read.
bool acceptableSample(const element& value) {
    switch (value.type()) {
    case element_type::ARRAY:
        for (const element item : simdjson::dom::array(value)) {
            if (!acceptableSample(item)) {
                return false;
            }
        }
        return true;
    case element_type::OBJECT:
        for (const auto field : simdjson::dom::object(value)) {
            if (!acceptableSample(field.value)) {
                return false;
            }
        }
        return true;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return number(value).has_value();
    default:
        return true;
    }
}

std::optional<AirMetric> metric(const element& value) {
    if (value.type() != element_type::STRING) {
        return std::nullopt;
    }
    const std::string_view key(value);
    for (size_t i = 0; i < kMetricKeys.size(); ++i) {
        if (key == kMetricKeys[i]) {
            return kAllAirMetrics[i];
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QMap<QString, AirHistory>> AirHistoryFileReader::read(const QByteArray& text) {
    simdjson::dom::parser parser;
    if (parser.allocate(static_cast<size_t>(text.size()), kMaximumDepth) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    element root;
    if (parser.parse(text.constData(), static_cast<size_t>(text.size())).get(root) !=
        simdjson::SUCCESS) {
        return std::nullopt;
    }
    if (root.type() != element_type::OBJECT) {
        return std::nullopt;
    }

    QMap<QString, AirHistory> histories;
    for (const auto entry : simdjson::dom::object(root)) {
        if (entry.value.type() != element_type::OBJECT) {
            return std::nullopt;
        }
        std::optional<element> samples;
        for (const auto field : simdjson::dom::object(entry.value)) {
            if (field.key == "samples") {
                if (samples) {
                    return std::nullopt;
                }
                samples = field.value;
            } else if (!acceptableSample(field.value)) {
                return std::nullopt;
            }
        }
        if (!samples || samples->type() != element_type::ARRAY) {
            return std::nullopt;
        }

        const simdjson::dom::array list(*samples);
        AirHistory history;
        history.samples_.reserve(list.size());
        for (const element sample : list) {
            if (sample.type() != element_type::OBJECT) {
                return std::nullopt;
            }
            std::optional<element> date;
            std::optional<element> pairs;
            for (const auto field : simdjson::dom::object(sample)) {
                std::optional<element>* slot = field.key == "date"     ? &date
                                               : field.key == "values" ? &pairs
                                                                       : nullptr;
                if (slot == nullptr) {
                    if (!acceptableSample(field.value)) {
                        return std::nullopt;
                    }
                } else if (*slot) {
                    return std::nullopt;
                } else {
                    *slot = field.value;
                }
            }
            if (!date || !pairs || pairs->type() != element_type::ARRAY) {
                return std::nullopt;
            }
            const std::optional<double> milliseconds = number(*date);
            if (!milliseconds) {
                return std::nullopt;
            }
            AirValues values;
            const simdjson::dom::array items(*pairs);
            for (auto it = items.begin(); it != items.end(); ++it) {
                const std::optional<AirMetric> key = metric(*it);
                if (!key || ++it == items.end()) {
                    return std::nullopt;
                }
                const std::optional<double> reading = number(*it);
                if (!reading) {
                    return std::nullopt;
                }
                values.insert(*key, *reading);
            }
            history.samples_.push_back(AirSample(*milliseconds / 1000.0, values));
        }
        const std::string_view serial = entry.key;
        histories.insert(QString::fromUtf8(serial.data(), static_cast<qsizetype>(serial.size())),
                         std::move(history));
    }
    return histories;
}

} // namespace nimbral
