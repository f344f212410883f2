#include "core/text/grapheme_count.h"

#include <QList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <climits>
#include <memory>

namespace nimbral {

std::int64_t graphemeCount(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    if (text.size() > INT32_MAX) {
        // Beyond ICU's index range; far over every limit counted here, so the length in
        // units (never fewer than the clusters) answers the same.
        return text.size();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // No break rules available: fall back to code points, which never undercounts.
        return text.toUcs4().size();
    }
    // QString and UnicodeString are both UTF-16; the alias avoids a copy.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                     static_cast<int32_t>(text.size()));
    breaks->setText(unicode);
    std::int64_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

} // namespace nimbral
