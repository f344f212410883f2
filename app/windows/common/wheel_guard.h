#pragma once

class QWidget;

namespace nimbral::wheel_guard {

// A control that holds a value (a slider, a combo box, a spin box or time edit) takes the
// mouse wheel only while it has the keyboard focus. Otherwise a page scrolled with the
// pointer passing over it would change its value on the way, and a later Apply or a saved
// choice would act on that value. Without the focus the wheel goes on to what contains the
// control, so the page scrolls; nor does the wheel give the control the focus.

// Guards one control.
void guard(QWidget* control);
// Guards every such control under `root` (scroll bars are not values and keep the wheel).
// Windows call it once their controls are built.
void guardControls(QWidget* root);
// Whether `widget` is a control that holds a value, as guardControls picks them.
bool holdsValue(const QWidget* widget);

} // namespace nimbral::wheel_guard
