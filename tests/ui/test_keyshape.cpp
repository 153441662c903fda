// Keyed windows at the scale of the screen (QT_SCALE_FACTOR, set by ctest for
// each run of these tests): the shape each window gets, in the screen's
// pixels, against what it draws to the screen, pixel by pixel.
#include "guide/bubble.h"
#include "support/pixels.h"
#include "support/virtualtime.h"
#include "ui/buttonwindow.h"
#include "ui/gamewindow.h"
#include "ui/keycolour.h"
#include "windowtesting.h"

#include <qpa/qplatformwindow.h>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

qreal screenscale() {
    bool ok = false;
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

bool greenish(QRgb pixel) { return greenishcolour(qRed(pixel), qGreen(pixel), qBlue(pixel)); }

// What the window puts on the screen, in the screen's pixels: its backing
// store, which offscreen is an image of the window at its device pixel ratio.
QImage onscreen(QWidget* window) {
    window->repaint();
    QCoreApplication::processEvents();
    QPaintDevice* device = window->backingStore()->paintDevice();
    if (device->devType() != QInternal::Image) return {};
    QImage image =
        static_cast<QImage*>(device)->copy(QRect(QPoint(0, 0), window->size() * screenscale()));
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Every pixel of the window against its shape: outside it only the key
// (nothing drawn is cut off), inside it only what drawn() accepts (no key and
// no blend of it). Returns the number of pixels inside.
int compare(QWidget* window, const QColor& key, const std::function<bool(QRgb)>& drawn) {
    const QImage screen = onscreen(window);
    const QRegion shape = keyshape(window);
    EXPECT_EQ(screen.size(), window->size() * screenscale());
    EXPECT_TRUE(shape.subtracted(screen.rect()).isEmpty());
    int inside = 0, cut = 0, wrong = 0;
    QPoint firstcut(-1, -1), firstwrong(-1, -1);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y) | 0xff000000;
            if (shape.contains(QPoint(x, y))) {
                ++inside;
                if (!drawn(pixel) && wrong++ == 0) firstwrong = {x, y};
            } else if (pixel != (key.rgb() | 0xff000000) && cut++ == 0) {
                firstcut = {x, y};
            }
        }
    }
    EXPECT_EQ(cut, 0) << "drawn but cut off, first at " << firstcut.x() << "," << firstcut.y();
    EXPECT_EQ(wrong, 0) << "shown but key or a blend of it, first at " << firstwrong.x() << ","
                        << firstwrong.y();
    return inside;
}

// Pixels of image that are not the key.
int drawnpixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != keygreen.rgb();
    return n;
}

TEST(KeyShape, RunsAtTheScaleItWasGiven) {
    QWidget window;
    window.show();
    EXPECT_DOUBLE_EQ(window.devicePixelRatio(), screenscale());
}

// Where a compositor blends keyed windows: every pixel outside the shape
// fully transparent, every one inside it opaque and accepted by drawn().
// Returns the number of pixels inside. (The window drawn as Qt draws it
// into a blended window's backing store, cleared to transparent first: an
// offscreen backing store has no alpha channel.)
int comparealpha(QWidget* window, const std::function<bool(QRgb)>& drawn) {
    QImage screen(window->size() * screenscale(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    screen.setDevicePixelRatio(screenscale());
    window->render(&screen, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    screen = screen.convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = keyshape(window);
    int inside = 0, wrong = 0;
    QPoint firstwrong(-1, -1);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            const bool in = shape.contains(QPoint(x, y));
            inside += in;
            const bool right = in ? qAlpha(pixel) == 255 && drawn(pixel) : qAlpha(pixel) == 0;
            if (!right && wrong++ == 0) firstwrong = {x, y};
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << firstwrong.x() << "," << firstwrong.y();
    return inside;
}

// The button and the quit dialog's backdrop: the shipped images on their
// key-green surfaces, cut to their shape or blended.
TEST(KeyShape, ImagesShowEveryDrawnPixelAndNoGreen) {
    for (const bool blended : {false, true}) {
        for (const char* name : {"button.png", "reset.png"}) {
            SCOPED_TRACE(testing::Message() << name << (blended ? " blended" : " cut"));
            const QPixmap image(QString(INTERNAL "/") + name);
            ASSERT_FALSE(image.isNull());
            ButtonWindow button;
            QWidget* window = gamewindow(&button, name, QAccessible::Graphic);
            if (blended) blendkeyed(window);
            showkeyedimage(window, image);
            placeat(window, {40, 30});
            window->show();
            EXPECT_EQ(window->size(), image.size());
            const auto drawn = [](QRgb p) { return !greenish(p); };
            const int inside =
                blended ? comparealpha(window, drawn) : compare(window, keygreen, drawn);
            // As much of the drawing as the scale makes of it, to within its edge.
            const qreal area = screenscale() * screenscale() * drawnpixels(image.toImage());
            EXPECT_NEAR(inside, area, 0.03 * area);
        }
    }
}

class BubbleShape : public ::testing::Test {
protected:
    void say(const QString& line) {
        bubble.tiptalko(0, line);
        timers.advance(line.size());
        ASSERT_EQ(bubble.tipdialogue->text(), line);
    }
    ButtonWindow button;
    VirtualTimers timers;
    Anchors anchors = [] {
        Anchors a{};
        a.txpos = 40;
        a.typos = 30;
        return a;
    }();
    Bubble bubble{&button, timers, anchors};
};

TEST_F(BubbleShape, HiddenShowsBareLetteringWithoutAGreyFringe) {
    say("sorry I wasn't expecting visitors");
    const QRgb ink = bubble.tipdialogue->palette().color(QPalette::WindowText).rgb();
    // Only the lettering's own colour shows: a blend of it and the grey
    // would be a pale fringe around the letters.
    const int inside = compare(bubble.tip, tipgrey, [ink](QRgb p) { return p == ink; });
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, bubble.tip->width() * bubble.tip->height() * screenscale() * screenscale());

    // A blank line leaves nothing to see.
    say(" ");
    EXPECT_EQ(compare(bubble.tip, tipgrey, [](QRgb) { return false; }), 0);
}

TEST_F(BubbleShape, ShownShowsTheWholeBox) {
    bubble.show();
    for (const QString& line : {QString("o"), QString("sorry I wasn't expecting visitors")}) {
        SCOPED_TRACE(line.toStdString());
        say(line);
        const int inside = compare(bubble.tip, keygreen, [](QRgb p) { return !greenish(p); });
        const QSize device = bubble.tip->size() * screenscale();
        EXPECT_EQ(inside, device.width() * device.height());
        EXPECT_EQ(bubble.tip->pos(), QPoint(40, 30));
    }
}

TEST_F(BubbleShape, BlendedShowsTheBoxOrTheBareLettering) {
    blendkeyed(bubble.tip);
    say("sorry I wasn't expecting visitors");
    const QRgb ink = bubble.tipdialogue->palette().color(QPalette::WindowText).rgb();
    const int lettering = comparealpha(bubble.tip, [ink](QRgb p) { return p == ink; });
    EXPECT_GT(lettering, 0);
    bubble.show();
    const QSize device = bubble.tip->size() * screenscale();
    EXPECT_EQ(comparealpha(bubble.tip, [](QRgb p) { return !greenish(p); }),
              device.width() * device.height());
    bubble.hide();
    EXPECT_EQ(comparealpha(bubble.tip, [ink](QRgb p) { return p == ink; }), lettering);
}

// A widget that, while its window is being drawn, has another keyed window
// worked out, as a resize delivered then would.
class Meddler : public QWidget {
public:
    Meddler(QWidget* parent, QWidget* other) : QWidget(parent), other_(other) {
        setGeometry(parent->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::red);
        refreshkey(other_);
    }

private:
    QWidget* other_;
};

QWidget* keyedwindow(const QColor& fill) {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, fill);
    window->setPalette(palette);
    window->resize(30, 20);
    window->winId();  // made on the screen: only then does it take a shape
    setkeycolour(window, keygreen);
    return window;
}

TEST(KeyShape, ARefreshOfOneWindowDuringAnothersIsNotDropped) {
    const std::unique_ptr<QWidget> other(keyedwindow(keygreen));
    ASSERT_TRUE(keyshape(other.get()).isEmpty());
    // The other window's content changes while this one is drawn.
    QPalette palette = other->palette();
    palette.setColor(QPalette::Window, Qt::blue);
    other->setPalette(palette);
    const std::unique_ptr<QWidget> window(keyedwindow(keygreen));
    new Meddler(window.get(), other.get());
    refreshkey(window.get());
    const QSize device = other->size() * screenscale();
    EXPECT_EQ(keyshape(other.get()), QRegion(QRect(QPoint(0, 0), device)));
}

// The size a window manager that keeps to a window's size hints gives it when
// asked for its fixed size: its steps count from the base size, or from the
// minimum size when the base is not a size.
QSize managedsize(const QPlatformWindow* platform) {
    const QSize wanted = platform->windowMinimumSize();
    const QSize step = platform->windowSizeIncrement();
    QSize base = platform->windowBaseSize();
    if (!base.isValid()) base = wanted;
    auto keep = [](int size, int from, int by) {
        return by > 0 ? from + (size - from) / by * by : size;
    };
    return {keep(wanted.width(), base.width(), step.width()),
            keep(wanted.height(), base.height(), step.height())};
}

// A window of fixed size is that size times the scale, rounded, on the screen
// and under a window manager, wherever it is placed: odd sizes in the
// screen's pixels, at 175% say, are not cut to the manager's size steps.
TEST(KeyShape, FixedWindowsKeepTheirExactSizeWherePlaced) {
    struct Case {
        const char* what;
        QSize size;
    };
    const Case cases[] = {{"backdrop", {260, 100}}, {"button", {196, 196}}, {"odd", {33, 17}}};
    const QPoint corners[] = {{140, 85}, {65, 60}, {0, 0}, {301, 203}, {517, 3}};
    for (const Case& c : cases) {
        for (const QPoint& corner : corners) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << corner.x() << "," << corner.y());
            // A keyed image, as the button and the backdrop are shown.
            QPixmap image(c.size);
            image.fill(Qt::darkRed);
            const std::unique_ptr<QWidget> keyed(gamewindow(nullptr, c.what, QAccessible::Graphic));
            showkeyedimage(keyed.get(), image);
            placeat(keyed.get(), corner);
            // A window sized by its layout, as the dialogs are.
            const std::unique_ptr<QWidget> laid(gamewindow(nullptr, c.what, QAccessible::Graphic));
            auto* content = new QWidget;
            content->setFixedSize(c.size);
            fittedgrid(laid.get())->addWidget(content, 0, 0);
            placeat(laid.get(), corner);
            for (QWidget* window : {keyed.get(), laid.get()}) {
                window->show();
                const QSize expected(std::lround(c.size.width() * screenscale()),
                                     std::lround(c.size.height() * screenscale()));
                const QPlatformWindow* platform = window->windowHandle()->handle();
                ASSERT_TRUE(platform);
                EXPECT_EQ(platform->geometry().size(), expected);
                EXPECT_EQ(platform->windowMinimumSize(), expected);
                EXPECT_EQ(platform->windowMaximumSize(), expected);
                EXPECT_EQ(managedsize(platform), expected)
                    << "steps of " << platform->windowSizeIncrement().width() << " from "
                    << platform->windowBaseSize().width();
            }
        }
    }
}

// Scaling itself: every pixel is the key or an opaque colour of the drawing.
TEST(ScaledOnKey, NeverBlendsTheDrawingWithTheKey) {
    // And a thin yellow stroke: smoothed with the green it would turn green.
    QImage image = testimage();
    QPainter(&image).fillRect(QRect(2, 27, 30, 1), Qt::yellow);
    for (const qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 0.75}) {
        SCOPED_TRACE(scale);
        const QSize size = image.size() * scale;
        const QImage out = scaledonkey(image, size, keygreen);
        ASSERT_EQ(out.size(), size);
        int drawn = 0, blended = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                if (p == keygreen.rgb()) continue;
                ++drawn;
                blended += greenish(p);
            }
        EXPECT_EQ(blended, 0);
        // The drawing keeps its area, and the transparent strip stays see-through.
        const qreal area = scale * scale * drawnpixels(scaledonkey(image, image.size(), keygreen));
        EXPECT_NEAR(drawn, area, 0.1 * area);
        EXPECT_EQ(out.pixel(out.width() - 1, out.height() / 2), keygreen.rgb());
        EXPECT_EQ(out.pixel(out.width() / 3 - 1, out.height() / 2) & 0xffffff, 0xff0000u);
    }
    // At a whole ratio each pixel is repeated as it is.
    const QImage twice = scaledonkey(image, image.size() * 2, keygreen);
    const QImage once = scaledonkey(image, image.size(), keygreen);
    for (int y = 0; y < twice.height(); ++y)
        for (int x = 0; x < twice.width(); ++x)
            ASSERT_EQ(twice.pixel(x, y), once.pixel(x / 2, y / 2)) << x << "," << y;
}

}  // namespace
