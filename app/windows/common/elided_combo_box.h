#pragma once

#include <QComboBox>

namespace nimbral {

// A pick list whose chosen entry is cut with an ellipsis where the box is too narrow for it,
// as a long name is in the sidebar and the title, instead of the style clipping it anywhere.
// Its width comes from the room its layout gives it, not from its longest entry, so a long
// name never makes its window wider.
class ElidedComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The chosen entry as drawn at the box's width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the style draws the chosen entry.
    QRect textArea(const QStyleOptionComboBox& option) const;
};

} // namespace nimbral
