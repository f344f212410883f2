#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace nimbral {

// Plain text that never makes its window wider: it wraps to at most `maxLines` lines at word
// boundaries, or anywhere inside a word too long for a line, and the last line ends in an
// ellipsis when the rest does not fit. Names come from outside (the account, the user) and
// may be of any length or script. While the text is cut, the whole text is the tooltip; it is
// always the accessible name.
class FittedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit FittedLabel(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The lines as drawn at the label's width.
    QStringList shownLines() const { return linesFor(contentsRect().width()); }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width, bool* elided = nullptr) const;
    void updateToolTip();

    int maxLines_;
};

} // namespace nimbral
