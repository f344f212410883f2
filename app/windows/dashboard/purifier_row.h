#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace nimbral {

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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString id_;
    QLabel* name_;
    bool selected_ = false;
};

} // namespace nimbral
