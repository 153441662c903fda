// The one file in ui/, guide/ and the start-up that knows which platform
// it runs on.
#include "ui/platform.h"

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QRegion>
#include <QScreen>
#include <QTransform>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#ifdef CLICKERINOS_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

void platformdefaults() {
#ifndef Q_OS_WIN
    // A launcher may close the end of stdout or stderr that it reads: a line
    // written there is then lost, and must not end the game. One that closes
    // the stream itself would leave its number to the next file opened (the X
    // connection, say), where such a line would do harm: /dev/null takes it.
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
#endif
#if defined(Q_OS_LINUX)
    // Without a session bus, D-Bus would start one for the game (through
    // dbus-launch, where it is installed) that outlives it: the game then
    // does without, as without dbus-launch. A bus the session has is used,
    // whether named in the environment or at its usual place.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat bus {};
        if (runtime.isEmpty() || ::stat((runtime + "/bus").constData(), &bus) != 0 ||
            !S_ISSOCK(bus.st_mode))
            qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("disabled:"));
    }
    // Wayland lets no program place its windows or keep them on top, which the
    // game needs: run through XWayland unless the player chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#endif
}

void platformmainwindow([[maybe_unused]] QWidget* window) {
#if defined(Q_OS_WIN)
    // The button is owned by a window of the program that is never shown. To
    // Windows that changes nothing a player sees: a tool window has no
    // task-bar entry either way, and a program just started gets the keys for
    // the window it activates. Under Wine it is what gives the button the keys
    // at start: Wine leaves focus to the X window manager, which it tells that
    // an owned window is a dialog but an unowned tool window a normal window
    // kept off the task bar, and window managers (openbox among them) give a
    // new dialog the keys but never such a normal window.
    auto* owner = new QWindow;
    owner->QObject::setParent(window);
    owner->create();
    window->winId();  // the button's own window, which the owner is set on
    window->windowHandle()->setTransientParent(owner);
#endif
}

namespace {

#ifdef CLICKERINOS_XCB
xcb_connection_t* xconnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether a compositing manager draws the screen: it owns the selection
// _NET_WM_CM_S<screen>, which Qt follows.
bool composited(QScreen* screen) {
    if (!xconnection() || !screen) return false;
    return QGuiApplication::platformNativeInterface()->nativeResourceForScreen("compositingenabled",
                                                                               screen) != nullptr;
}

// The name the X window manager gives itself, if it does (EWMH).
QByteArray windowmanager(xcb_connection_t* c, xcb_window_t root) {
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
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
    const QByteArray check = property(root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t)) return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, check.constData(), sizeof wm);
    return property(wm, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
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
#endif

}  // namespace

bool platformblendskeys() {
#ifdef CLICKERINOS_XCB
    return composited(QGuiApplication::primaryScreen());
#else
    return false;
#endif
}

void platformkeyshape(QWidget* window, QRegion shape) {
    // Nothing to shape until the window system has made the window (and
    // asking for its id here would make it, in the middle of whatever is
    // making it now).
    QPlatformWindow* platform = window->windowHandle() ? window->windowHandle()->handle() : nullptr;
    if (!platform) return;
#ifdef CLICKERINOS_XCB
    const bool blended = window->testAttribute(Qt::WA_TranslucentBackground) && xconnection();
    // Once the compositor has gone, the window is cut as elsewhere: its
    // transparent pixels would show black.
    if (blended && composited(window->screen()) && pressesbyshape(window)) {
        inputshape(window, &shape);
        return;
    }
    if (blended) inputshape(window, nullptr);
#endif
    // Qt's own masks are in the window's logical pixels, which at a fractional
    // scale cannot name every pixel of the screen: the shape goes to the
    // platform window as it is, in the screen's pixels.
    // An empty region would mean "no shape" and show everything.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    // A platform that scales windows itself (none the game runs on) counts in
    // pixels of its own.
    const qreal own = platform->devicePixelRatio();
    if (own != 1) shape = QTransform::fromScale(1 / own, 1 / own).map(shape);
    platform->setMask(shape);
}

void platformtelllost([[maybe_unused]] const char* save) {
#ifdef Q_OS_WIN
    const QString where =
        QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(save)).absoluteFilePath());
    QMessageBox::warning(nullptr, "Clickerinos",
                         "The last changes could not be saved. The save, " + where +
                             ", holds the game as it was last saved.");
#endif
}

void platformreleasememory() {
#ifdef __GLIBC__
    // glibc keeps freed pages inside its heap: an idle game would hold them
    // for hours.
    malloc_trim(0);
#endif
}

#ifndef Q_OS_WIN

namespace {

// The signal that asked the game to end, and the pipe that takes the news of
// it from the handler to the event loop.
volatile std::sig_atomic_t askedby = 0;
int endpipe[2] = {-1, -1};

void onendsignal(int sig) {
    if (askedby != 0) {
        // Asked again while ending: no more waiting.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    askedby = sig;
    const int saved = errno;
    const char byte = 0;
    if (::write(endpipe[1], &byte, 1) < 0) {
        // Full: the loop has its news already.
    }
    errno = saved;
}

}  // namespace

void platformendrequests(QObject* context, std::function<void()> end) {
    if (::pipe2(endpipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(endpipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [notifier, end = std::move(end)] {
                         notifier->setEnabled(false);
                         end();
                     });
    struct sigaction action {};
    action.sa_handler = onendsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction was {};
        // A signal the game was started to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

int platformendasasked(int status) {
    if (askedby == 0) return status;
    std::signal(askedby, SIG_DFL);
    std::raise(askedby);
    return status;
}

#else

void platformendrequests(QObject*, std::function<void()>) {}

int platformendasasked(int status) { return status; }

#endif
