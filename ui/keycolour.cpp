#include "ui/keycolour.h"

#include "ui/platform.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <QWindow>

namespace {

const char* const keepername = "clickerinos-key";
const char* const clearername = "clickerinos-key-clearer";

// A keyed window's key colour and the shape last worked out from it, kept
// with the window itself: each window is refreshed on its own.
class KeyKeeper : public QObject {
public:
    explicit KeyKeeper(QWidget* window) : QObject(window) { setObjectName(keepername); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::ScreenChangeInternal:  // maybe a screen of another scale
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
            case QEvent::DevicePixelRatioChange:
#endif
                refreshkey(static_cast<QWidget*>(watched));
                break;
            default:
                break;
        }
        return false;
    }

    QColor key;
    QRegion shape;
    bool refreshing = false;
    bool again = false;
};

// Whether the window system has made the window: only then can it be shaped.
bool onscreen(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return window->testAttribute(Qt::WA_WState_Created) && handle && handle->handle();
}

KeyKeeper* keeperof(const QWidget* window) {
    // The name is the game's own: nothing else in a window bears it.
    return static_cast<KeyKeeper*>(
        window->findChild<QObject*>(keepername, Qt::FindDirectChildrenOnly));
}

KeyKeeper* keeperfor(QWidget* window) {
    KeyKeeper* keeper = keeperof(window);
    if (!keeper) {
        keeper = new KeyKeeper(window);
        window->installEventFilter(keeper);
    }
    return keeper;
}

// The pixels of window that are not key, in device pixels: the window drawn
// as the screen gets it, at its device pixel ratio.
QRegion drawnshape(QWidget* window, const QColor& key) {
    window->ensurePolished();
    // A window whose size follows its content takes its new size first.
    QCoreApplication::sendPostedEvents(window, QEvent::LayoutRequest);
    if (QLayout* layout = window->layout()) layout->activate();
    const qreal ratio = window->devicePixelRatio();
    // Rounded as Qt rounds the window's own size on the screen.
    QImage image(window->size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(window->palette().color(window->backgroundRole()));
    window->render(&image, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    QImage drawn = image.createMaskFromColor(key.rgb(), Qt::MaskInColor);
    drawn.setDevicePixelRatio(1);
    return QRegion(QBitmap::fromImage(drawn));
}

// Over everything else in a blended window, drawn last: clears the key's
// pixels, as last worked out, to transparent.
class KeyClearer : public QWidget {
public:
    KeyClearer(QWidget* window, const KeyKeeper* keeper) : QWidget(window), keeper_(keeper) {
        setObjectName(clearername);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Not while the shape is worked out from what the window draws.
        if (keeper_->refreshing) return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // In device pixels, as the shape is.
        const qreal ratio = devicePixelRatio();
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        const QRect all(QPoint(0, 0), (QSizeF(size()) * ratio).toSize() + QSize(1, 1));
        for (const QRect& r : QRegion(all) - keeper_->shape) painter.fillRect(r, Qt::transparent);
    }

private:
    const KeyKeeper* keeper_;
};

// The surface that shows a keyed image, drawn anew for the device pixel ratio
// of the screen it is on.
class Canvas : public QWidget {
public:
    Canvas(QWidget* parent, const QImage& image) : QWidget(parent), image_(image) {
        setObjectName("canvas");
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, keygreen);
        setPalette(palette);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, image.width(), image.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatio();
        const QSize size = image_.size() * ratio;
        if (shown_.size() != size || shown_.devicePixelRatio() != ratio) {
            shown_ = scaledonkey(image_, size, keygreen);
            shown_.setDevicePixelRatio(ratio);
        }
        QPainter(this).drawImage(QPointF(0, 0), shown_);
    }

private:
    QImage image_;  // as loaded: kept as long as the window lives
    QImage shown_;  // as the screen shows it
};

QRgb unpremultiplied(QRgb pixel) {
    const int a = qAlpha(pixel);
    if (a == 0 || a == 255) return pixel;
    return qRgba(qRed(pixel) * 255 / a, qGreen(pixel) * 255 / a, qBlue(pixel) * 255 / a, a);
}

}  // namespace

void setkeycolour(QWidget* window, const QColor& key) {
    KeyKeeper* keeper = keeperof(window);
    if (!keeper) {
        keeper = keeperfor(window);
        if (platformblendskeys() && !window->testAttribute(Qt::WA_WState_Created))
            blendkeyed(window);
    }
    keeper->key = key;
    refreshkey(window);
}

void refreshkey(QWidget* window) {
    KeyKeeper* keeper = keeperof(window);
    // Blended, but with no key yet: nothing to shape.
    if (!keeper || !keeper->key.isValid()) return;
    // A window not yet made on the screen has no shape to take, and its size
    // may be a mere default (640 x 480 until the button has its image): it is
    // shaped as it is shown, before it is mapped. That includes a window
    // being made right now: Qt first moves it to the monitor its middle lies
    // on (a change of screen, which comes here), and only then makes the
    // platform's window.
    if (!onscreen(window)) return;
    // Working out the shape sends the window's pending resize, which comes
    // back here: it is worked out once more when this pass ends.
    if (keeper->refreshing) {
        keeper->again = true;
        return;
    }
    keeper->refreshing = true;
    do {
        keeper->again = false;
        keeper->shape = drawnshape(window, keeper->key);
    } while (keeper->again);
    keeper->refreshing = false;
    if (auto* clearer = window->findChild<QWidget*>(clearername, Qt::FindDirectChildrenOnly)) {
        // Over the whole window, and over any child it got since.
        clearer->setGeometry(window->rect());
        clearer->raise();
    }
    platformkeyshape(window, keeper->shape);
    // Without a repaint the new shape can wait unflushed on the X connection.
    window->update();
}

void blendkeyed(QWidget* window) {
    if (window->findChild<QWidget*>(clearername, Qt::FindDirectChildrenOnly)) return;
    const KeyKeeper* keeper = keeperfor(window);
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto* clearer = new KeyClearer(window, keeper);
    clearer->setGeometry(window->rect());
    clearer->show();
}

void keepexactsize(QWidget* window) {
    // Qt asks the window manager to size a window in steps of one of its own
    // pixels, counted from a base size it leaves at zero; at 175% a step is
    // two pixels of the screen, and a window manager that keeps to the steps
    // makes an odd width or height one pixel smaller. Counted from the
    // window's own size, the steps leave that size alone.
    window->setBaseSize(window->size());
}

QRegion keyshape(const QWidget* window) {
    const KeyKeeper* keeper = keeperof(window);
    return keeper ? keeper->shape : QRegion();
}

void showkeyedimage(QWidget* window, const QPixmap& image) {
    delete window->findChild<QWidget*>("canvas", Qt::FindDirectChildrenOnly);
    auto* canvas = new Canvas(window, image.toImage());
    canvas->show();
    window->setFixedSize(image.size());
    keepexactsize(window);
    setkeycolour(window, keygreen);
}

QImage scaledonkey(const QImage& image, const QSize& size, const QColor& key) {
    // The key is as see-through as a transparent pixel: neither may colour
    // the drawing's edge when it is smoothed.
    QImage drawing = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < drawing.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(drawing.scanLine(y));
        for (int x = 0; x < drawing.width(); ++x)
            if (qAlpha(line[x]) == 255 && (line[x] & RGB_MASK) == (key.rgb() & RGB_MASK))
                line[x] = 0;
    }
    if (size != drawing.size()) {
        // At a whole ratio each pixel becomes a square of them, exactly; in
        // between, repeating some rows and not others would make lines uneven.
        const bool whole = size.width() % drawing.width() == 0 &&
                           size.height() % drawing.height() == 0 &&
                           size.width() / drawing.width() == size.height() / drawing.height();
        drawing = drawing.scaled(size, Qt::IgnoreAspectRatio,
                                 whole ? Qt::FastTransformation : Qt::SmoothTransformation);
    }
    QImage out(drawing.size(), QImage::Format_RGB32);
    const QRgb keyrgb = key.rgb() | ~RGB_MASK;
    for (int y = 0; y < drawing.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < drawing.width(); ++x) {
            // A pixel less than half covered is the key; the rest is the
            // drawing's own colour, opaque.
            if (qAlpha(in[x]) < 128) {
                line[x] = keyrgb;
                continue;
            }
            QRgb pixel = unpremultiplied(in[x]) | ~RGB_MASK;
            // A drawn pixel that came out exactly the key would be a hole.
            if (pixel == keyrgb) pixel ^= 0x000100;
            line[x] = pixel;
        }
    }
    return out;
}
