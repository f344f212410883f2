#include "app/windows/common/frame_style.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QPalette>
#include <QWidget>

namespace nimbral::frame_style {

namespace {

// Re-applies colours worked out from a widget's palette when that palette changes. Setting
// the widget's own palette from inside sends one more change, which the flag swallows.
class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

    void apply() {
        if (applying_) {
            return;
        }
        applying_ = true;
        apply_();
        applying_ = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            apply();
        }
        return false;
    }

private:
    std::function<void()> apply_;
    bool applying_ = false;
};

} // namespace

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() <
           palette.color(QPalette::WindowText).lightnessF();
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(0xFF, 0xA0, 0x40) : orange();
}

QColor destructiveRed(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    return button.lightnessF() < 0.5 ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB4, 0x1C, 0x1C);
}

void followPalette(QWidget* widget, std::function<void()> apply) {
    (new PaletteFollower(widget, std::move(apply)))->apply();
}

void markDestructive(QPushButton& button) {
    QPushButton* made = &button;
    followPalette(made, [made] {
        QPalette palette = made->palette();
        const QColor red = destructiveRed(palette);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::ButtonText, red);
        }
        made->setPalette(palette);
    });
}

void useSecondaryText(QWidget* widget) {
    followPalette(widget, [widget] {
        // The parent's colour, not the widget's own: that one is already faded.
        const QWidget* parent = widget->parentWidget();
        QColor color =
            (parent ? parent->palette() : QApplication::palette()).color(QPalette::WindowText);
        color.setAlphaF(0.6f);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        widget->setPalette(palette);
    });
}

QColor secondary(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QFont textFont(TextStyle style, bool semibold) {
    QFont font = QApplication::font();
    double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    double scale = 1.0;
    switch (style) {
    case TextStyle::largeTitle:
        scale = 2.1;
        break;
    case TextStyle::title:
        scale = 1.7;
        break;
    case TextStyle::title2:
        scale = 1.4;
        break;
    case TextStyle::body:
        scale = 1.0;
        break;
    case TextStyle::callout:
        scale = 0.95;
        break;
    case TextStyle::caption:
        scale = 0.85;
        break;
    }
    font.setPointSizeF(base * scale);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace nimbral::frame_style
