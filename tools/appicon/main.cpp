// cadenzo-appicon <icon.svg> <theme folder> <icon name> <size>...
// Renders the application icon at each size, as the icon theme keeps it:
// <theme folder>/<size>x<size>/apps/<icon name>.png. The build makes the hicolor sizes with it.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

// Loads the SVG once, then draws each size directly from the vector source, not by scaling another
// size. Exit status 2 means bad arguments, 1 a file that could not be read or written. The first
// failure ends the run, and sizes already written stay on disk.
int main(int argc, char** argv) {
    QTextStream err(stderr);
    if (argc < 5) {
        err << "usage: cadenzo-appicon <icon.svg> <theme folder> <icon name> <size>...\n";
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        err << "cadenzo-appicon: cannot read " << argv[1] << "\n";
        return 1;
    }
    const QString theme = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        // The whole argument must be a number: "48" passes, "48x48" does not. The upper limit
        // keeps an image within 4 MiB.
        const int side = QByteArray(argv[i]).toInt(&ok);
        if (!ok || side < 1 || side > 1024) {
            err << "cadenzo-appicon: not a size: " << argv[i] << "\n";
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        // One arg(side) fills both %2 places, so side 48 gives 48x48.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(side);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        // mkpath also succeeds when the folder exists, so a repeated run can replace earlier
        // icons.
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            err << "cadenzo-appicon: cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
