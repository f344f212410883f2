#include "core/history/air_history_store.h"

#include "core/files/file_error.h"
#include "core/history/air_history_file_reader.h"
#include "core/util/json_fields.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace nimbral {
namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void writeJsonString(QByteArray& out, const QString& text) {
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xf]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

} // namespace

AirHistoryStore::AirHistoryStore(const QString& directory)
    : file_(QDir(directory).filePath(QString::fromLatin1(kFileName))) {}

QMap<QString, AirHistory> AirHistoryStore::load(double now) const {
    const std::optional<QByteArray> text = file_.read(kMaximumBytes);
    if (!text) {
        return {};
    }
    QMap<QString, AirHistory> histories = decode(*text);
    for (AirHistory& history : histories) {
        history.retain(now);
    }
    return histories;
}

void AirHistoryStore::save(const QMap<QString, AirHistory>& histories) const {
    const QByteArray text = encode(histories);
    if (text.size() > kMaximumBytes) {
        throw FileError(FileErrorCode::fileWriteOutOfSpace);
    }
    file_.write(text);
}

void AirHistoryStore::remove() const {
    file_.remove();
}

QByteArray AirHistoryStore::encode(const QMap<QString, AirHistory>& histories) {
    QByteArray out;
    // About 160 bytes a sample: reserving for the samples held avoids most of the regrowth.
    // Sized by what is held, not by what a history may hold: a full-size buffer for a young
    // history, once a minute, is megabytes for a few kilobytes of text, and freeing a block
    // that large moves glibc's thresholds so that the app's heap is no longer given back.
    std::int64_t samples = 0;
    for (const AirHistory& history : histories) {
        samples += static_cast<std::int64_t>(history.samples().size());
    }
    out.reserve(static_cast<qsizetype>(std::min<std::int64_t>(
        kMaximumBytes, 160 * samples + 64 * static_cast<std::int64_t>(histories.size()) + 2)));
    out.append('{');
    bool first = true;
    for (auto it = histories.begin(); it != histories.end(); ++it) {
        if (!first) {
            out.append(',');
        }
        first = false;
        writeJsonString(out, it.key());
        out.append(':');
        it.value().writeJson(out);
    }
    out.append('}');
    return out;
}

QMap<QString, AirHistory> AirHistoryStore::decode(const QByteArray& text) {
    // The quick reader takes the files the app writes; anything it cannot vouch for, a
    // broken file included, is read here as strictly as before, with the same errors.
    if (std::optional<QMap<QString, AirHistory>> quick = AirHistoryFileReader::read(text)) {
        return std::move(*quick);
    }
    const QJsonObject object = json::parseObject(text);
    QMap<QString, AirHistory> histories;
    for (auto it = object.begin(); it != object.end(); ++it) {
        histories.insert(it.key(), AirHistory::fromJson(it.value(), it.key()));
    }
    return histories;
}

} // namespace nimbral
