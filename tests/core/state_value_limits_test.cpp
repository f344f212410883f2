/*
 * Checks that stringifyStateValues drops a state entry whose key or text is longer than
 * kMaxStateTextLength, and keeps the entries beside it. Each dropped key is reported, cut to that
 * length.
 */
#include "core/session/state_values.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(StateValueLimits, TextsFarLongerThanAnyRealOneAreDroppedAndNamed) {
    const QString longest(kMaxStateTextLength, u'7');
    const QString over(kMaxStateTextLength + 1, u'7');
    struct Case {
        const char* name;
        QString key;
        QJsonValue value;
        bool kept;
    };
    // A list is judged by its last element only: an over-long first element is kept, while an
    // over-long last one drops the entry. An object is dropped for an over-long text inside it.
    const Case cases[] = {
        {"a text of the longest length", QStringLiteral("fpwr"), longest, true},
        {"a text one character over", QStringLiteral("fpwr"), over, false},
        {"a text of 70,000 characters", QStringLiteral("fpwr"), QString(70'000, u'O'), false},
        {"a list whose last element is over", QStringLiteral("p25r"),
         QJsonArray{QStringLiteral("0001"), over}, false},
        {"a list whose first element alone is over", QStringLiteral("p25r"),
         QJsonArray{over, QStringLiteral("0001")}, true},
        {"an object whose text is over", QStringLiteral("p25r"),
         QJsonObject{{QStringLiteral("k"), longest}}, false},
        {"a key over the length", over, QStringLiteral("ON"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList dropped;
        const QMap<QString, QString> values = stringifyStateValues(
            QJsonObject{{c.key, c.value}, {QStringLiteral("auto"), QStringLiteral("ON")}},
            &dropped);
        EXPECT_EQ(values.value(QStringLiteral("auto")), QStringLiteral("ON"));
        EXPECT_EQ(values.contains(c.key), c.kept);
        // The "auto" entry beside it always survives; only the judged key is ever named.
        EXPECT_EQ(dropped, c.kept ? QStringList() : QStringList{c.key.left(kMaxStateTextLength)});
    }
}

} // namespace
} // namespace nimbral
