#pragma once

#include <QString>

#include <ostream>

// GoogleTest prints a QString as its text (and a QStringList as a list of texts) instead of
// the bytes of its UTF-16 characters. Global, because QString is.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
