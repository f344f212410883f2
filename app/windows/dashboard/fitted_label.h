#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace nimbral {

// Plain text that never makes its window wider: it wraps to at most `maxLines` lines at word
// boundaries, or anywhere inside a word too long for a line, and the last line ends in an
// ellipsis when the rest does not fit. Names come from outside (the account, the user) and
// may be of any length or script: only as much of a text as the lines can show is laid out.
// While the text is cut, the tooltip shows it whole (or as much as a line across the screens
// can); it is always the accessible name.
class FittedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit FittedLabel(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The lines as drawn at the label's width.
    QStringList shownLines() const { return fitAt(contentsRect().width()).lines; }
    bool isElided() const;
    // The text as its tooltip shows it: whole, or as much as a line across the screens can
    // show, cut with an ellipsis; escaped where Qt would take it for markup.
    QString toolTipText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fit {
        QStringList lines;
        bool elided = false;
    };
    // The lines at `width`. A layout pass asks over and over, at the label's width and at the
    // width its text wants; the answers for the last two widths are kept until the text or
    // the font changes.
    const Fit& fitAt(int width) const;
    Fit layOut(const QString& full, int width) const;
    void updateToolTip();

    struct KeptFit {
        int width = 0;
        Fit fit;
    };
    int maxLines_;
    mutable QString keptText_;
    mutable std::array<std::optional<KeptFit>, 2> kept_;
};

} // namespace nimbral
