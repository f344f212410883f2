#include "app/windows/alerts/alert_style.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace nimbral {
namespace {

// About 60 characters a line, the measure at which an explanation reads easily.
constexpr int kMeasure = 60;

// The widest line of `text` as `metrics` sets it.
int widestLine(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

// The widest stretch that cannot break: text between spaces and line ends.
int longestWord(const QString& text, const QFontMetrics& metrics) {
    int longest = 0;
    static const QRegularExpression breaks(QStringLiteral("[ \\t\\n]+"));
    for (const QString& word : text.split(breaks, Qt::SkipEmptyParts)) {
        longest = std::max(longest, metrics.horizontalAdvance(word));
    }
    return longest;
}

} // namespace

QMessageBox* newAlert(QWidget* parent, const char* objectName, QMessageBox::Icon icon,
                      const QString& windowTitle) {
    auto* alert = new QMessageBox(parent);
    alert->setObjectName(QLatin1String(objectName));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(icon);
    alert->setWindowTitle(windowTitle);
    alert->setTextFormat(Qt::PlainText);
    return alert;
}

void fitToText(QMessageBox& alert, const QString& keepWhole) {
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    if (!grid) {
        return;
    }
    const auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* informative =
        alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    const QFontMetrics textMetrics(label ? label->font() : alert.font());
    const QFontMetrics metrics(informative ? informative->font() : alert.font());
    const QString text = alert.text();
    const QString explanation = alert.informativeText();

    int width = std::max(
        {widestLine(text, textMetrics), longestWord(explanation, metrics),
         metrics.horizontalAdvance(keepWhole),
         std::min(widestLine(explanation, metrics), kMeasure * metrics.averageCharWidth())});
    // The icon's column and the gaps beside it come on top of the text's own width.
    if (alert.icon() != QMessageBox::NoIcon) {
        width += alert.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &alert) +
                 2 * std::max(grid->horizontalSpacing(), 0);
    }
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace nimbral
