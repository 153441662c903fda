#include "ui/gamewindow.h"

#include "ui/accessible.h"
#include "ui/keycolour.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

const char* const cornername = "clickerinos-corner";

// Gives a window the size of its content, at its corner, each time its
// layout asks for another size (after the layout has seen the request) and
// when it is shown.
class CornerKeeper : public QObject {
public:
    CornerKeeper(QWidget* window, const QPoint& corner) : QObject(window), corner(corner) {
        setObjectName(cornername);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            fit(static_cast<QWidget*>(watched), event->type() == QEvent::Show);
        return false;
    }
    void fit(QWidget* window, bool always) const {
        const QSize size = window->sizeHint();
        if (!always && size == window->size()) return;
        // Freed, sized at the corner, and fixed again at its new size: a
        // window manager may make it no other size.
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setGeometry(QRect(corner, size));
        window->setFixedSize(size);
        keepexactsize(window);
    }

    QPoint corner;
};

}  // namespace

QWidget* gamewindow(QWidget* button, const QString& title, QAccessible::Role role,
                    Qt::WindowFlags more) {
    auto* window =
        new QWidget(button, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | more);
    setaccessiblerole(window, role);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    return window;
}

void placeat(QWidget* window, const QPoint& corner) {
    window->setProperty(cornername, corner);
    // A window without a layout keeps the size it was given: placed once.
    // (Moved and sized apart, Qt scales its size, not its two corners, and
    // at a fractional scale the screen gets exactly its size times the scale.)
    QLayout* layout = window->layout();
    if (!layout) {
        window->move(corner);
        return;
    }
    auto* keeper = static_cast<CornerKeeper*>(
        window->findChild<QObject*>(cornername, Qt::FindDirectChildrenOnly));
    if (!keeper) {
        keeper = new CornerKeeper(window, corner);
        window->installEventFilter(keeper);
    }
    keeper->corner = corner;
    // The layout leaves the window's size alone: a layout that sets it
    // itself sends the size without the corner.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->activate();
    keeper->fit(window, true);
}

bool placed(const QWidget* window) { return window->property(cornername).isValid(); }

QPoint placedcorner(const QWidget* window) { return window->property(cornername).toPoint(); }

QGridLayout* fittedgrid(QWidget* window) {
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    return grid;
}

QWidget* padded(QWidget* widget, int sides, int ends) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(sides, ends, sides, ends);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return box;
}

QPushButton* pushbutton(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void closelater(QWidget* window) {
    if (!window) return;
    window->hide();
    window->deleteLater();
}

void showontop(QWidget* window) {
    window->show();
    window->raise();
}

void togglewindow(bool& open, QPointer<QWidget>& window, const std::function<void()>& make) {
    if (!open) {
        open = true;
        make();
        return;
    }
    open = false;
    delete window.data();
}

void closetoggled(bool& open, QPointer<QWidget>& window) {
    open = false;
    closelater(window);
    window = nullptr;
}

void prepare(QWidget* window, const QLabel* label, const QString& sample) {
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
    const QFontMetrics metrics(label->font());
    QImage scratch(metrics.boundingRect(sample).size().expandedTo({1, 1}),
                   QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(label->font());
    painter.drawText(scratch.rect(), Qt::AlignLeft | Qt::AlignVCenter, sample);
}
