#pragma once

#include <clocale>
#include <string>

namespace nimbral::test {

// Switches the process to a locale whose decimal separator is a comma, for as long as the
// object lives. active() is false when the locale is not installed on the machine.
class GermanLocale {
public:
    GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace nimbral::test
