#pragma once

#include <QApplication>
#include <QFont>

namespace nimbral::test {

// The application font at `points` for as long as it lives, as a user who chose a larger
// font has it; windows built meanwhile take their sizes from it.
class AppFont {
public:
    explicit AppFont(double points) : saved_(QApplication::font()) {
        QFont font = saved_;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(saved_); }
    AppFont(const AppFont&) = delete;
    AppFont& operator=(const AppFont&) = delete;

private:
    QFont saved_;
};

} // namespace nimbral::test
