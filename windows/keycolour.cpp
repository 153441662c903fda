#include "windows/keycolour.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace {

const char* const keyproperty = "clickerinos-key";

// Keeps the window's shape true whenever Qt lays it out anew.
class KeyKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            refreshkey(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void setkeycolour(QWidget* window, const QColor& key) {
    if (!window->property(keyproperty).isValid()) window->installEventFilter(new KeyKeeper(window));
    window->setProperty(keyproperty, key);
    refreshkey(window);
}

void refreshkey(QWidget* window) {
    // Rendering sends the window's pending resize, which would come back here.
    static bool refreshing = false;
    if (refreshing) return;
    refreshing = true;
    const QColor key = window->property(keyproperty).value<QColor>();
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
    QImage image(window->size(), QImage::Format_RGB32);
    image.fill(window->palette().color(window->backgroundRole()));
    window->render(&image, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    // The pixels that are not the key, as a region.
    QRegion shape(QBitmap::fromImage(image.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    // An empty region would mean "no mask" and show everything.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    refreshing = false;
    window->setMask(shape);
    // Without a repaint the new shape can wait unflushed on the X connection.
    window->update();
}

void showkeyedimage(QWidget* window, const QPixmap& image) {
    auto* canvas = window->findChild<QLabel*>("canvas", Qt::FindDirectChildrenOnly);
    if (!canvas) {
        canvas = new QLabel(window);
        canvas->setObjectName("canvas");
        canvas->setAutoFillBackground(true);
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Window, keygreen);
        canvas->setPalette(palette);
        canvas->setFrameStyle(QFrame::NoFrame);
        canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        canvas->setFocusPolicy(Qt::NoFocus);
    }
    // The label keeps its own copy of the image as long as the window lives.
    canvas->setPixmap(image);
    canvas->setGeometry(0, 0, image.width(), image.height());
    window->setFixedSize(image.size());
    setkeycolour(window, keygreen);
}
