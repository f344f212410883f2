#pragma once

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace nimbral::test {

// The lines a label sets its text in, at its current width.
inline QStringList labelLines(const QLabel& label) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        document.setHtml(label.text());
    } else {
        document.setPlainText(label.text());
    }
    document.setTextWidth(label.contentsRect().width());
    document.size(); // lays the text out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

// An alert as a window manager shows it: a short title that fits a title bar beside its
// buttons (drawn in a larger bold face than the text), the main text on one line, the
// explanation in a few lines each broken at a space, never inside a word or a path.
inline void expectFitsItsTexts(QMessageBox& alert) {
    SCOPED_TRACE(alert.objectName().toStdString());
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const QString title = alert.windowTitle();
    EXPECT_LE(title.size(), 24) << "a name, not a sentence: " << title.toStdString();
    EXPECT_FALSE(title.contains(QLatin1Char('?')) || title.contains(QLatin1Char('.')))
        << title.toStdString();
    // Room for the title and three buttons of a title bar.
    EXPECT_GE(alert.width(), QFontMetrics(titleFont).horizontalAdvance(title) + 3 * 24)
        << "the title bar cuts " << title.toStdString();

    const auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(labelLines(*label).size(), alert.text().count(QLatin1Char('\n')) + 1)
        << alert.text().toStdString();
    if (alert.informativeText().isEmpty()) {
        return;
    }
    const auto* informative =
        alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    const QStringList lines = labelLines(*informative);
    // Lines of a comfortable reading length: 40 characters or more on average.
    EXPECT_LE(lines.size(), alert.informativeText().size() / 40 + 1)
        << "a narrow column of text: " << lines.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // A line that ends a paragraph of the text ends where the text breaks the line.
        const bool endsAParagraph = alert.informativeText().contains(lines[i] + QLatin1Char('\n'));
        EXPECT_TRUE(endsAParagraph || lines[i].endsWith(QLatin1Char(' ')))
            << "broken inside a word: \"" << lines[i].toStdString() << "\" | \""
            << lines[i + 1].toStdString() << "\"";
    }
}

// A button that deletes: the destructive role, and its text in the destructive red.
inline void expectDestructive(QMessageBox& alert, QPushButton* button) {
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(alert.buttonRole(button), QMessageBox::DestructiveRole);
    const QColor text = button->palette().color(QPalette::Active, QPalette::ButtonText);
    EXPECT_GT(text.red(), 2 * std::max(text.green(), text.blue())) << text.name().toStdString();
}

} // namespace nimbral::test
