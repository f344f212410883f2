/*
 * Works out colours and fonts for the app's own widgets. It computes the relative luminance and
 * contrast ratio used in WCAG, and moves shades in lightness until they read against every given
 * ground. Those grounds are taken from the window palette or sampled from a button's painted face.
 * Palette-dependent colours are set through followPalette, whose event filter reruns the setter on
 * each palette change, and textFont scales the application font for each text style.
 */
#include "app/windows/common/frame_style.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace nimbral::frame_style {

namespace {

// Re-applies colours worked out from a widget's palette when that palette changes. Setting
// the widget's own palette from inside sends one more change, which the flag swallows.
class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        // Parented to the widget, the follower is deleted with it.
        widget->installEventFilter(this);
    }

    void apply() {
        if (applying_) {
            return;
        }
        // apply_ usually calls setPalette on the same widget, which sends a PaletteChange back
        // through the filter; the flag turns that nested call into a no-op.
        applying_ = true;
        apply_();
        applying_ = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            apply();
        }
        // The event is never consumed, so the widget still handles its own palette change.
        return false;
    }

private:
    std::function<void()> apply_;
    bool applying_ = false;
};

double channelLuminance(double value) {
    // Decodes one sRGB channel in 0–1 to linear light: a straight line near black, then a 2.4
    // power curve.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF()) +
           0.0722 * channelLuminance(color.blueF());
}

double leastContrast(const QColor& color, const QList<QColor>& grounds) {
    // 21 is the highest ratio possible (black on white), so an empty list gives 21 and passes any
    // test.
    double least = 21.0;
    for (const QColor& ground : grounds) {
        least = std::min(least, contrastRatio(color, ground));
    }
    return least;
}

// `over` laid with its opacity on the opaque `under`.
QColor laidOn(const QColor& over, const QColor& under) {
    // Blends each channel by the alpha, giving an opaque colour: black at 0.08 over white gives
    // grey 0.92.
    const float a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The result ranges from 1 (equal luminance) to 21. The 0.05 keeps the ratio finite when one
    // colour is black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& color, const QList<QColor>& grounds, double ratio) {
    if (leastContrast(color, grounds) >= ratio) {
        return color;
    }
    // Walk the lightness both ways in small steps and keep the nearer shade that reads.
    const float hue = color.hslHueF();
    const float saturation = color.hslSaturationF();
    const float lightness = color.lightnessF();
    constexpr int kSteps = 100;
    // Tries offsets of 0.01 up to 1.0, darker before lighter at each step. The first hit is
    // therefore the nearest lightness that reaches the ratio, with ties going to the darker shade.
    for (int step = 1; step <= kSteps; ++step) {
        const float offset = static_cast<float>(step) / kSteps;
        for (const float shade : {lightness - offset, lightness + offset}) {
            if (shade < 0.0f || shade > 1.0f) {
                continue;
            }
            // hslHueF gives -1 for a grey. Clamping it to 0 keeps fromHslF valid, and with zero
            // saturation the hue has no effect.
            const QColor candidate = QColor::fromHslF(std::max(hue, 0.0f), saturation, shade);
            if (leastContrast(candidate, grounds) >= ratio) {
                return candidate;
            }
        }
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // No shade reached the ratio, so this picks whichever of black or white contrasts more with
    // the worst ground.
    return leastContrast(black, grounds) > leastContrast(white, grounds) ? black : white;
}

QList<QColor> windowGrounds(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    QColor veil = palette.color(QPalette::WindowText);
    veil.setAlphaF(0.08f);
    // The grounds that text may stand on: the window, the window about 4% darker, and the window
    // under an 8% veil of text colour.
    return {window, window.darker(104), laidOn(veil, window)};
}

QColor accentText(const QPalette& palette) {
    return readableOn(accent(), windowGrounds(palette));
}

QColor accentFill() {
    // Cached in a static on the first call, so later changes to what accent() or textOnAccent()
    // return are not picked up.
    static const QColor fill = readableOn(accent(), {textOnAccent()});
    return fill;
}

QList<QColor> buttonFaces(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    // Focus, hover and press are cleared so that each pass below adds exactly one state.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken);
    option.features = button.isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    // Each face is painted offscreen at 64×32 with only the bevel, no label.
    option.rect = QRect(0, 0, 64, 32);
    const QColor window = button.palette().color(QPalette::Window);
    QList<QColor> faces;
    for (const QStyle::State state :
         {QStyle::State_None, QStyle::State_MouseOver, QStyle::State_Sunken}) {
        QImage face(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(window);
        QStyleOptionButton painted = option;
        painted.state |= state;
        {
            QPainter painter(&face);
            button.style()->drawControl(QStyle::CE_PushButtonBevel, &painted, &painter, &button);
        }
        // Down the middle, inside the frame: where the text stands.
        for (int y = 6; y < face.height() - 6; ++y) {
            faces.append(face.pixelColor(face.width() / 2, y));
        }
    }
    return faces;
}

bool isDark(const QPalette& palette) {
    // Dark means the window is darker than its text, whatever the absolute values.
    return palette.color(QPalette::Window).lightnessF() <
           palette.color(QPalette::WindowText).lightnessF();
}

QColor orange(const QPalette& palette) {
    return readableOn(isDark(palette) ? QColor(0xFF, 0xA0, 0x40) : orange(),
                      windowGrounds(palette));
}

QColor destructiveRed(const QPushButton& button) {
    // Light red on dark buttons, deep red on light ones, then adjusted against the faces sampled
    // in all three states.
    const bool dark = button.palette().color(QPalette::Button).lightnessF() < 0.5;
    return readableOn(dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB4, 0x1C, 0x1C),
                      buttonFaces(button));
}

void followPalette(QWidget* widget, std::function<void()> apply) {
    (new PaletteFollower(widget, std::move(apply)))->apply();
}

void markDestructive(QPushButton& button) {
    QPushButton* made = &button;
    followPalette(made, [made] {
        QPalette palette = made->palette();
        const QColor red = destructiveRed(*made);
        // Disabled is left alone, so a disabled button keeps the style's greyed text.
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
        // Text is set as well, for widgets that draw with it instead of WindowText.
        palette.setColor(QPalette::Text, color);
        widget->setPalette(palette);
    });
}

QColor secondary(const QWidget& widget) {
    // Unlike useSecondaryText, this reads the widget's own palette once and does not follow later
    // changes.
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QFont textFont(TextStyle style, bool semibold) {
    QFont font = QApplication::font();
    // A font sized in pixels reports a non-positive point size, so 10 pt is used as the base then.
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
    // Example: a 10 pt base gives title2 14 pt and caption 8.5 pt.
    font.setPointSizeF(base * scale);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so any markup in the text shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace nimbral::frame_style
