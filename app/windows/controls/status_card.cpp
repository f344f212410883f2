/*
 * Draws a fixed purifier illustration above two labels, the status word and its caption, and keeps
 * the labels in step with DashboardModel. The constructor builds the layout, subscribes to the
 * model's changed signal and fills the labels once. After that, only snapshot changes schedule an
 * update. That update is queued, so several changes in one event-loop turn lead to a single
 * refreshNow. Both texts come from controls_state.
 */
#include "app/windows/controls/status_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/controls/controls_state.h"
#include "app/windows/common/frame_style.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbral {

using namespace frame_style;

namespace {

// A purifier drawn from shapes: a rounded body with a grille of dots above a faint shadow in
// the accent colour. Decoration only; it never changes and is hidden from assistive tools.
class PurifierIllustration final : public QWidget {
public:
    explicit PurifierIllustration(QWidget* parent) : QWidget(parent) {
        // 255 fits the drawing: the body ends at y 222, and the shadow, centred 10 below it with a
        // vertical radius of 10, reaches y 242.
        setFixedHeight(255);
        setMinimumWidth(120);
        setAccessibleName(QString());
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Everything is placed from the horizontal centre, so a wider widget moves the drawing
    // sideways but never stretches it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double cx = w / 2.0;
        const double bodyWidth = 96;
        const double bodyHeight = 210;
        const QRectF body(cx - bodyWidth / 2, 12, bodyWidth, bodyHeight);

        QColor shadow = accent();
        shadow.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        // The shadow ellipse has radii of 72 by 10 and sits just under the body's bottom edge.
        p.drawEllipse(QPointF(cx, body.bottom() + 10), bodyWidth * 0.75, 10);

        // A horizontal gradient runs from a lightened edge colour, to the base colour at the
        // centre, and back, which gives the body a rounded look.
        QLinearGradient fill(body.topLeft(), body.topRight());
        const QColor base = palette().color(QPalette::Base);
        const QColor edge = palette().color(QPalette::Mid);
        fill.setColorAt(0.0, edge.lighter(115));
        fill.setColorAt(0.5, base);
        fill.setColorAt(1.0, edge.lighter(115));
        p.setBrush(fill);
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(0.25f);
        p.setPen(QPen(outline, 1.5));
        p.drawRoundedRect(body, 30, 30);

        // The grille: a 3 × 3 grid of dots, repeated down the body.
        QColor dot = palette().color(QPalette::WindowText);
        // Blocks start 40, 88 and 136 below the body's top. In each block the rows are 12 apart,
        // and the columns sit at the centre −16, 0 and +16.
        dot.setAlphaF(0.35f);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        for (int block = 0; block < 3; ++block) {
            const double top = body.top() + 40 + block * 48;
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    p.drawEllipse(QPointF(cx - 16 + column * 16, top + row * 12), 3.2, 3.2);
                }
            }
        }
        QColor band = accent();
        band.setAlphaF(0.55f);
        p.setBrush(band);
        // A short accent strip, 44 wide and 6 high, 26 above the body's bottom.
        p.drawRoundedRect(QRectF(cx - 22, body.bottom() - 26, 44, 6), 3, 3);
    }
};

} // namespace

StatusCard::StatusCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("statusCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 16);
    layout->setSpacing(6);
    layout->addWidget(new PurifierIllustration(this));
    word_ = new QLabel(this);
    word_->setObjectName(QStringLiteral("statusWord"));
    word_->setTextFormat(Qt::PlainText);
    word_->setAlignment(Qt::AlignHCenter);
    word_->setFont(textFont(TextStyle::title, true));
    layout->addWidget(word_);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("statusCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignHCenter);
    caption_->setWordWrap(true);
    useSecondaryText(caption_);
    layout->addWidget(caption_);
    layout->addStretch(1);

    connect(&model_, &DashboardModel::changed, this, &StatusCard::modelChanged);
    refreshNow();
}

QString StatusCard::stateWord() const {
    return word_->text();
}

QString StatusCard::caption() const {
    return caption_->text();
}

void StatusCard::modelChanged(DashboardField field) {
    // Other fields do not change what this card shows, and while a refresh is queued, a second one
    // would only repeat it.
    if (field != DashboardField::snapshot || refreshPending_) {
        return;
    }
    // Several writes in one turn are drawn once.
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &StatusCard::refreshNow, Qt::QueuedConnection);
}

void StatusCard::refreshNow() {
    // The flag is cleared first so that any later change can queue the next refresh.
    refreshPending_ = false;
    word_->setText(controls_state::statusWord(model_));
    caption_->setText(controls_state::statusCaption(model_));
}

} // namespace nimbral
