#pragma once

#include <QAbstractButton>
#include <QString>

namespace nimbral {

class FittedLabel;

// One purifier of the sidebar list: its icon and name (at most two lines, shown as plain
// text: names come from the account service). The selected row has an accent background and
// reports itself as selected to assistive technology.
class PurifierRow final : public QAbstractButton {
    Q_OBJECT

public:
    PurifierRow(const QString& id, const QString& name, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    QString name() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // Whether the name is cut to fit two lines; the whole name is then the row's tooltip.
    bool isNameElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString id_;
    FittedLabel* name_;
    bool selected_ = false;
};

} // namespace nimbral
