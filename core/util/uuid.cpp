/*
 * Converts UUIDs between their sixteen bytes and the 36-character hyphenated text. parse reads two
 * hex digits per byte while checking the four hyphen positions, and toString writes the bytes back
 * in upper case. generate copies Qt's random UUID in its RFC 4122 byte order.
 */
#include "core/util/uuid.h"

#include <QUuid>

namespace nimbral {
namespace {

// Gives -1 for any character that is not an ASCII hex digit, which makes parse refuse the text.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Uuid> Uuid::parse(const QString& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    int byte = 0;
    for (int i = 0; i < 36;) {
        // Every group between the hyphens has an even length, so a digit pair never straddles a
        // hyphen and exactly sixteen bytes are filled.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != QLatin1Char('-')) {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[static_cast<size_t>(byte++)] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

Uuid Uuid::generate() {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    std::array<std::uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(raw[static_cast<qsizetype>(i)]);
    }
    return Uuid(bytes);
}

QString Uuid::toString() const {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.append(QLatin1Char('-'));
        }
        out.append(QLatin1Char(digits[bytes_[i] >> 4]));
        out.append(QLatin1Char(digits[bytes_[i] & 0x0f]));
    }
    return out;
}

} // namespace nimbral
