#pragma once

#include "app/windows/common/symbols.h"

#include <QAbstractButton>

namespace nimbral {

// One tile of the controls card: a rounded card holding a symbol, a title and a caption
// with the control's state, tinted with the accent while the control is on. A plain push
// button: it asks for a change and shows only what it is told.
class ControlTile final : public QAbstractButton {
    Q_OBJECT

public:
    ControlTile(Symbol symbol, const QString& title, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QString caption_;
    bool highlighted_ = false;
};

} // namespace nimbral
