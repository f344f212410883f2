#pragma once

#include <QPushButton>

namespace nimbral {

// A push button that is one choice of several, in an exclusive QButtonGroup, drawn as a
// segment of a row. Qt announces a checkable push button as a check box, which tells a
// screen reader user that each can be on or off on its own; this one is announced as the
// radio button it acts as.
class ChoiceButton final : public QPushButton {
    Q_OBJECT

public:
    explicit ChoiceButton(const QString& text, QWidget* parent = nullptr);
};

} // namespace nimbral
