// The game's icon, drawn from its button image: the menu icons, laid out as the hicolor icon theme
// lays icons out, and the Windows program's icon, every size in one .ico file.
//
// The button is drawn on the key green with hard edges, for the game's see-through window. An
// icon has no key colour: the green becomes transparent before scaling, so that the smooth
// scaling blends the edge into transparency and leaves no green fringe around the button.

#include "images/icons.h"

#include "ui/keycolour.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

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

QImage icon(const QImage& image, int size) {
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    p.end();
    return square;
}

namespace {

void put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One image of a .ico file. Windows reads any size as PNG since Vista, but the small ones stay
// bitmaps, as every reader of icons knows them: 32 bits a pixel with straight alpha, rows from
// the bottom up, followed by the mask (1 bit a pixel, rows padded to 32 bits) of the pixels that
// are fully transparent. The header's height counts both.
QByteArray icoimage(const QImage& square) {
    const int size = square.width();
    QByteArray out;
    if (size >= 256) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        return out;
    }
    const QImage straight = square.convertToFormat(QImage::Format_ARGB32);
    const int maskrow = (size + 31) / 32 * 4;
    put32(out, 40);  // BITMAPINFOHEADER
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(2 * size));
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // no compression
    put32(out, static_cast<std::uint32_t>(size * size * 4 + maskrow * size));
    for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, colours
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(static_cast<char>(qBlue(line[x])));
            out.append(static_cast<char>(qGreen(line[x])));
            out.append(static_cast<char>(qRed(line[x])));
            out.append(static_cast<char>(qAlpha(line[x])));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        QByteArray row(maskrow, '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

}  // namespace

// The .ico file: its header, one entry for each image (a size of 256 is written as 0), then the
// images.
bool writeico(const QImage& clear, const std::vector<int>& sizes, const QString& path) {
    std::vector<QByteArray> images;
    for (const int size : sizes) images.push_back(icoimage(icon(clear, size)));
    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<std::uint16_t>(sizes.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char side = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out.append(side);
        out.append(side);
        out.append('\0');  // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const QByteArray& image : images) out.append(image);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size() &&
           file.flush();
}

bool writeicons(const QImage& clear, const std::vector<int>& sizes, const QString& folder) {
    const QDir output(folder);
    for (const int size : sizes) {
        const QString subfolder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = output.filePath(subfolder + QStringLiteral("/clickerinos.png"));
        if (!output.mkpath(subfolder) || !icon(clear, size).save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}
