#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace nimbral {

// A UUID as its sixteen bytes. Text form: exactly 36 characters, 8-4-4-4-12 hexadecimal
// digits of either case separated by hyphens; written back in upper case.
class Uuid {
public:
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static std::optional<Uuid> parse(const QString& text);
    static Uuid generate(); // random (version 4)

    QString toString() const; // upper case
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace nimbral
