// The game's two images, drawn: button.png and reset.png (drawimages writes them). Draw them again
// after changing a colour or a shape here; the output is the same bytes every run.
//
// Both images sit on windows where pixels of exactly the key green are see-through and
// click-through. So every pixel is either exactly the key or an opaque colour of the drawing:
// the drawing is made antialiased on a transparent canvas and then thresholded on its alpha,
// never blended with the green, which would leave a green halo around it.

#include "images/gameimages.h"

#include "ui/keycolour.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

QImage blankcanvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Whether a drawn pixel could be mistaken for the key or look like a fringe of it.
bool greenish(QRgb pixel) {
    return qGreen(pixel) > qRed(pixel) + 24 && qGreen(pixel) > qBlue(pixel) + 24;
}

// Turns the antialiased drawing into hard-edged pixels on the key: alpha below half becomes the
// key, everything else becomes fully opaque with its own (un-premultiplied) colour. Returns a
// null image if any drawn pixel came out greenish, so a palette mistake cannot slip through.
QImage onkey(const QImage& drawing) {
    QImage straight = drawing.convertToFormat(QImage::Format_ARGB32);
    QImage out(straight.size(), QImage::Format_RGB32);
    for (int y = 0; y < straight.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb pixel = in[x];
            if (qAlpha(pixel) < 128) {
                line[x] = keygreen.rgb();
                continue;
            }
            const QRgb opaque = qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
            if (greenish(opaque)) {
                std::fprintf(stderr, "drawn pixel (%d, %d) is greenish\n", x, y);
                return {};
            }
            line[x] = opaque;
        }
    }
    return out;
}

// An arrow cursor with its tip at the origin, pointing up and to the left, 41 px tall.
QPainterPath cursorarrow() {
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 34);
    arrow.lineTo(8, 27);
    arrow.lineTo(14, 41);
    arrow.lineTo(20.5, 38);
    arrow.lineTo(14.5, 24.5);
    arrow.lineTo(25, 24.5);
    arrow.closeSubpath();
    return arrow;
}

}  // namespace

QImage drawbutton() {
    const int size = 196;
    QImage canvas = blankcanvas(size, size);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    const QPointF centre(size / 2.0, size / 2.0 - 4);
    const QPointF basecentre(size / 2.0, size / 2.0 + 3);
    const qreal baseradius = 93;
    const qreal rimradius = 88;
    const qreal faceradius = 76;

    // The base the button stands on: it shows below the button as its depth, inside the shape.
    QLinearGradient base(0, basecentre.y() - baseradius, 0, basecentre.y() + baseradius);
    base.setColorAt(0, QColor(120, 30, 28));
    base.setColorAt(1, QColor(46, 10, 12));
    p.setBrush(base);
    p.drawEllipse(basecentre, baseradius, baseradius);

    // The rim: lit from above, shaded below.
    QLinearGradient rim(0, centre.y() - rimradius, 0, centre.y() + rimradius);
    rim.setColorAt(0, QColor(255, 170, 130));
    rim.setColorAt(0.45, QColor(214, 58, 40));
    rim.setColorAt(1, QColor(112, 20, 18));
    p.setBrush(rim);
    p.drawEllipse(centre, rimradius, rimradius);

    // A dark groove between the rim and the face.
    QLinearGradient groove(0, centre.y() - faceradius, 0, centre.y() + faceradius);
    groove.setColorAt(0, QColor(96, 16, 14));
    groove.setColorAt(1, QColor(190, 70, 50));
    p.setBrush(groove);
    p.drawEllipse(centre, faceradius + 3, faceradius + 3);

    // The face: domed, its light off to the upper left.
    QRadialGradient face(centre, faceradius, centre + QPointF(-22, -30));
    face.setColorAt(0, QColor(255, 128, 84));
    face.setColorAt(0.55, QColor(226, 48, 34));
    face.setColorAt(1, QColor(150, 22, 20));
    p.setBrush(face);
    p.drawEllipse(centre, faceradius, faceradius);

    QPainterPath facepath;
    facepath.addEllipse(centre, faceradius, faceradius);
    p.save();
    p.setClipPath(facepath);

    // Shade along the bottom of the face, as if the dome curves away.
    QRadialGradient shade(centre + QPointF(0, -14), faceradius + 10);
    shade.setColorAt(0.75, QColor(40, 0, 0, 0));
    shade.setColorAt(1, QColor(40, 0, 0, 110));
    p.setBrush(shade);
    p.drawEllipse(centre, faceradius, faceradius);

    // A glossy highlight across the top.
    QLinearGradient gloss(0, centre.y() - faceradius, 0, centre.y() - 8);
    gloss.setColorAt(0, QColor(255, 255, 255, 150));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawEllipse(QRectF(centre.x() - 54, centre.y() - faceradius + 5, 108, 64));
    p.restore();

    // The glyph: a cursor clicking, with three short lines of the click around its tip. The
    // tip is placed so that the glyph as a whole sits in the middle of the face.
    p.translate(centre + QPointF(-2, -13));
    p.scale(1.25, 1.25);
    QPen rays(QColor(255, 236, 214), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(rays);
    p.drawLine(QPointF(-9, -9), QPointF(-18, -18));
    p.drawLine(QPointF(-12, 1), QPointF(-24, 2));
    p.drawLine(QPointF(1, -12), QPointF(2, -24));

    const QPainterPath arrow = cursorarrow();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 12, 12, 120));
    p.drawPath(arrow.translated(2.5, 3));  // its shadow on the face
    QPen outline(QColor(70, 14, 16), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(QColor(255, 248, 240));
    p.drawPath(arrow);

    p.end();
    return onkey(canvas);
}

QImage drawreset() {
    // The quit dialog's top-left sits 10 px in from this image's top-left, and the image leaves
    // room around it for a dialog somewhat larger than the usual 220 x 60.
    const int width = 260;
    const int height = 100;
    QImage canvas = blankcanvas(width, height);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF outer(0.5, 0.5, width - 1, height - 1);
    QPainterPath frame;
    frame.addRoundedRect(outer, 14, 14);

    // The outer border: dark slate.
    QLinearGradient slate(0, 0, 0, height);
    slate.setColorAt(0, QColor(74, 80, 98));
    slate.setColorAt(1, QColor(34, 36, 48));
    p.setPen(Qt::NoPen);
    p.setBrush(slate);
    p.drawPath(frame);

    // The panel inside it: warm red with faint diagonal stripes.
    const QRectF inner = outer.adjusted(4, 4, -4, -4);
    QPainterPath panel;
    panel.addRoundedRect(inner, 10, 10);
    QLinearGradient red(0, inner.top(), 0, inner.bottom());
    red.setColorAt(0, QColor(196, 52, 44));
    red.setColorAt(1, QColor(138, 28, 30));
    p.setBrush(red);
    p.drawPath(panel);

    p.save();
    p.setClipPath(panel);
    p.setPen(QPen(QColor(255, 210, 170, 34), 5));
    for (int x = -height; x < width + height; x += 14)
        p.drawLine(QPointF(x, 0), QPointF(x + height, height));
    p.restore();

    // A thin gold line inset in the panel.
    p.setPen(QPen(QColor(236, 186, 96), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner.adjusted(3, 3, -3, -3), 8, 8);

    // Studs in the corners.
    p.setPen(QPen(QColor(60, 30, 20), 1));
    p.setBrush(QColor(240, 196, 110));
    const qreal stud = 3;
    p.drawEllipse(QPointF(inner.left() + 9, inner.top() + 9), stud, stud);
    p.drawEllipse(QPointF(inner.right() - 9, inner.top() + 9), stud, stud);
    p.drawEllipse(QPointF(inner.left() + 9, inner.bottom() - 9), stud, stud);
    p.drawEllipse(QPointF(inner.right() - 9, inner.bottom() - 9), stud, stud);

    p.end();
    return onkey(canvas);
}
