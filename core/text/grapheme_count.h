#pragma once

#include <QString>

#include <cstdint>

namespace nimbral {

// The number of user-perceived characters (extended grapheme clusters) in a text: a letter
// with its combining marks, a flag or an emoji sequence joined by zero-width joiners each
// count once. User-facing length limits count these, not bytes or UTF-16 units.
std::int64_t graphemeCount(const QString& text);

} // namespace nimbral
