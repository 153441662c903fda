// The game out of the way of a full-screen program on an X server whose window
// manager keeps windows that stay on top above an active full-screen window
// (mutter 43). Where the window manager puts that window above them itself
// (openbox, KWin), the same steps change nothing that shows.
#include "ui/fullscreen_x11.h"

#include "ui/xcb.h"

#include <qpa/qplatformscreen.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Sets the events this client hears of on window, quietly if it is gone.
void listen(xcb_connection_t* c, xcb_window_t window, uint32_t events) {
    std::free(xcb_request_check(
        c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &events)));
}

class Yield : public QObject, public QAbstractNativeEventFilter {
public:
    Yield(QWidget* button, xcb_connection_t* c, xcb_window_t root)
        : QObject(button), button_(button), c_(c), root_(root) {
        activewindow_ = intern(c, "_NET_ACTIVE_WINDOW");
        state_ = intern(c, "_NET_WM_STATE");
        fullscreen_ = intern(c, "_NET_WM_STATE_FULLSCREEN");
        hidden_ = intern(c, "_NET_WM_STATE_HIDDEN");
        // Qt hears of the root's properties already; asked again, in case.
        xcb_generic_error_t* error = nullptr;
        const auto attributes = answer(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), &error), error);
        listen(c, root,
               (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE);
        qApp->installNativeEventFilter(this);
        qApp->installEventFilter(this);
        // A program may be in front already.
        follow();
    }
    ~Yield() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (e->window == root_ && e->atom == activewindow_) follow();
                if (e->window == followed_ && e->atom == state_) check();
                break;
            }
            case XCB_CONFIGURE_NOTIFY:
                if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window ==
                    followed_)
                    check();
                break;
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == followed_)
                    check();
                break;
            case XCB_UNMAP_NOTIFY:
                if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == followed_)
                    check();
                break;
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window ==
                    followed_) {
                    followed_ = XCB_WINDOW_NONE;
                    check();
                }
                break;
            default:
                break;
        }
        return false;
    }

    // A window of the game's shown while it yields: made ordinary before it
    // is mapped (Qt sends Show first), since Qt maps it kept on top.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (yielding_ && event->type() == QEvent::Show && object->isWidgetType())
            place(static_cast<QWidget*>(object));
        return false;
    }

private:
    bool ours(xcb_window_t window) const {
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == window) return true;
        return false;
    }

    // The active window, which is the one to hear of from now on.
    void follow() {
        xcb_generic_error_t* error = nullptr;
        const auto reply = answer(
            xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, root_, activewindow_, XCB_ATOM_WINDOW, 0, 1), &error),
            error);
        xcb_window_t active = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply.get()) >= 4)
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        if (active != followed_) {
            // Nothing more of the last one, which may be gone.
            if (followed_ != XCB_WINDOW_NONE && !ours(followed_)) listen(c_, followed_, 0);
            followed_ = active;
            if (active != XCB_WINDOW_NONE && !ours(active))
                listen(c_, active,
                       XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        check();
    }

    // Whether the followed window is another program's, shown, full screen
    // and over the whole monitor the button is on.
    bool covered() const {
        if (followed_ == XCB_WINDOW_NONE || ours(followed_) || !button_->screen()) return false;
        xcb_generic_error_t* error = nullptr;
        const auto attributes = answer(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, followed_), &error),
            error);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
        const auto state = answer(
            xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, followed_, state_, XCB_ATOM_ATOM, 0, 64), &error),
            error);
        if (!state) return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
        const int n = xcb_get_property_value_length(state.get()) / 4;
        bool full = false;
        for (int i = 0; i < n; ++i) {
            if (atoms[i] == hidden_) return false;
            full = full || atoms[i] == fullscreen_;
        }
        if (!full) return false;
        const auto geometry =
            answer(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, followed_), &error), error);
        const auto corner =
            answer(xcb_translate_coordinates_reply(
                       c_, xcb_translate_coordinates(c_, followed_, root_, 0, 0), &error),
                   error);
        if (!geometry || !corner) return false;
        const QRect window(corner->dst_x, corner->dst_y, geometry->width, geometry->height);
        // The monitor in the X server's pixels, as the window's.
        return window.contains(button_->screen()->handle()->geometry());
    }

    void check() {
        const bool yield = covered();
        if (yield == yielding_) return;
        yielding_ = yield;
        for (QWidget* window : QApplication::topLevelWidgets()) place(window);
    }

    // A window of the game's that asks to stay on top: so, or not while the
    // game yields. Qt tells the window manager of a shown window's change
    // (_NET_WM_STATE_ABOVE), and gives a hidden one its state when it maps it;
    // neither gives it the keys.
    void place(QWidget* widget) const {
        if (!widget->isWindow() || !(widget->windowFlags() & Qt::WindowStaysOnTopHint)) return;
        QWindow* window = widget->windowHandle();
        if (!window) return;
        Qt::WindowFlags flags = widget->windowFlags();
        if (yielding_) flags &= ~Qt::WindowStaysOnTopHint;
        if (window->flags() != flags) window->setFlags(flags);
    }

    QWidget* const button_;
    xcb_connection_t* const c_;
    const xcb_window_t root_;
    xcb_atom_t activewindow_, state_, fullscreen_, hidden_;
    xcb_window_t followed_ = XCB_WINDOW_NONE;
    bool yielding_ = false;
};

}  // namespace

void x11yieldtofullscreen(QWidget* button) {
    xcb_connection_t* c = xconnection();
    if (!c) return;
    // The root window of the X screen the button is on.
    xcb_generic_error_t* error = nullptr;
    const auto geometry = answer(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(button->winId())), &error),
        error);
    if (!geometry) return;
    new Yield(button, c, geometry->root);
}
