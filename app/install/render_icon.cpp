// Build-time tool: renders the app's scalable icon to PNG files of the given sizes, for
// icon themes and notification servers that read no SVG, and as the icon compiled into the
// app for desktops whose theme lacks it.
//
//   nimbral_render_icon SVG OUT_PATTERN SIZE...   (OUT_PATTERN holds %1 for the size)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: nimbral_render_icon SVG OUT_PATTERN SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "nimbral_render_icon: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool number = false;
        const int size = arguments.at(i).toInt(&number);
        if (!number || size <= 0 || size > 1024) {
            std::fprintf(stderr, "nimbral_render_icon: bad size %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QString out = arguments.at(2).arg(size);
        if (!image.save(out, "PNG")) {
            std::fprintf(stderr, "nimbral_render_icon: cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}
