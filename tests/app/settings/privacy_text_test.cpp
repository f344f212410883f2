#include <QFile>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The privacy text is compiled into the program; the window that shows it reads it back
// as UTF-8.
TEST(PrivacyTextTest, IsCompiledInAsUtf8) {
    QFile file(QStringLiteral(":/Privacy.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    EXPECT_EQ(text.toUtf8(), bytes) << "valid UTF-8";
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Nimbral and your privacy\n")));
    // It names every place the pairing and the files live, so that it stays true.
    for (const char* place :
         {"local.quillbeam.devices", "paired-purifiers", "air-history.json", "schedules.json",
          "fr.tessory.nimbral.desktop", "appapi.cp.dyson.com"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(place))) << place;
    }
}

} // namespace
} // namespace nimbral
