// Draws the game's menu icon from its button image, once for each size given, into
// OUTPUT_FOLDER/NxN/apps/clickerinos.png as the hicolor icon theme lays icons out.
//
// The button is drawn on the key green with hard edges, for the game's see-through window. An
// icon has no key colour: the green becomes transparent before scaling, so that the smooth
// scaling blends the edge into transparency and leaves no green fringe around the button.

#include "windows/keycolour.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

QImage withoutkey(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = keygreen.rgb();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (line[x] == key) line[x] = 0;
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The image scaled to fit size x size, in the middle of a transparent square.
QImage icon(const QImage& image, int size) {
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    p.end();
    return square;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BUTTON_PNG OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QImage button(QString::fromLocal8Bit(argv[1]));
    if (button.isNull()) {
        std::fprintf(stderr, "cannot read %s as an image\n", argv[1]);
        return 1;
    }
    const QImage clear = withoutkey(button);
    const QDir output(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = output.filePath(folder + QStringLiteral("/clickerinos.png"));
        if (!output.mkpath(folder) || !icon(clear, size).save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
