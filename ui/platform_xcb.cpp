// The platform's side of the windows on an X server, through Qt's own xcb
// connection: the key shapes, and the yielding to a full-screen program
// (fullscreen_x11.cpp).
#include "ui/fullscreen_x11.h"
#include "ui/platform.h"
#include "ui/platform_system.h"
#include "ui/xcb.h"

#include <qpa/qplatformnativeinterface.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

void platformmainwindow(QWidget*) {}

namespace {

// Whether a compositing manager draws the screen: it owns the selection
// _NET_WM_CM_S<screen>, which Qt follows.
bool composited(QScreen* screen) {
    if (!xconnection() || !screen) return false;
    return QGuiApplication::platformNativeInterface()->nativeResourceForScreen("compositingenabled",
                                                                               screen) != nullptr;
}

// The name the X window manager gives itself, if it does (EWMH).
QByteArray windowmanager(xcb_connection_t* c, xcb_window_t root) {
    auto property = [c](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        QByteArray value;
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, name, type, 0, 256), nullptr)) {
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return value;
    };
    const QByteArray check = property(root, intern(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t)) return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, check.constData(), sizeof wm);
    return property(wm, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"));
}

// Whether the desktop sends a press to the window that its input shape
// gives it. wlroots (sway's) routes presses by a window's bounds alone, and
// its XWayland then loses those on the drawing as well: there the window is
// cut as elsewhere, and its key's pixels are still see-through.
bool pressesbyshape(QWidget* window) {
    static const bool byshape = [window] {
        const auto root = reinterpret_cast<quintptr>(
            QGuiApplication::platformNativeInterface()->nativeResourceForScreen("rootwindow",
                                                                                window->screen()));
        return !windowmanager(xconnection(), static_cast<xcb_window_t>(root)).startsWith("wlroots");
    }();
    return byshape;
}

// Shapes only the presses window takes; the window itself keeps all its
// pixels. Without a shape, it takes them where it is drawn, as by default.
void inputshape(QWidget* window, const QRegion* shape) {
    xcb_connection_t* c = xconnection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!shape) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
        return;
    }
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(std::size_t(shape->rectCount()));
    for (const QRect& r : *shape)
        rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                         static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    // No rectangle at all is a window that takes no press.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                         0, static_cast<uint32_t>(rects.size()), rects.data());
}

}  // namespace

bool platformblendskeys() { return composited(QGuiApplication::primaryScreen()); }

bool shapespressesonly(QWidget* window, const QRegion& shape) {
    const bool blended = window->testAttribute(Qt::WA_TranslucentBackground) && xconnection();
    // Once the compositor has gone, the window is cut as elsewhere: its
    // transparent pixels would show black.
    if (blended && composited(window->screen()) && pressesbyshape(window)) {
        inputshape(window, &shape);
        return true;
    }
    if (blended) inputshape(window, nullptr);
    return false;
}

void platformyieldtofullscreen(QWidget* button) { x11yieldtofullscreen(button); }
