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
#include "ui/fullscreen_x11.h"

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
#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>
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

#ifdef Q_OS_WIN

namespace {

// Windows keeps a topmost window above every other, a borderless full-screen
// game's too: while such a program is in front on the button's monitor, the
// game's windows step down to ordinary windows behind it. The system tells
// of each change of the foreground window and of its minimising; the one in
// front is followed (its moves, showing, hiding and end) by a hook on its
// own thread alone, so that the game hears of nothing else. (Where the
// system tells none of it, as Wine 8 does, the window in front is looked at
// every second as well.)
struct FullscreenYield {
    QPointer<QWidget> button;
    HWINEVENTHOOK foreground = nullptr, minimising = nullptr;
    HWINEVENTHOOK shown = nullptr, moved = nullptr;  // the followed window's
    HWND followed = nullptr;
    bool wine = false;      // the X window manager stacks the windows
    QPointer<QTimer> look;  // see platformyieldtofullscreen()
    bool told = false;      // the system has told of a change of the foreground
    bool yielded = false;
    bool checking = false;
    QPointer<QObject> below;  // while yielded: keeps each window shown or raised below
};
FullscreenYield yield;

// The native window of a window of ours that asks to stay on top, once made.
HWND ontopwindow(QWidget* widget) {
    if (!widget->isWindow() || !(widget->windowFlags() & Qt::WindowStaysOnTopHint)) return nullptr;
    QWindow* window = widget->windowHandle();
    return window && window->handle() ? reinterpret_cast<HWND>(window->winId()) : nullptr;
}

bool topmost(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST; }

bool ours(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// The desktop's own windows fill a monitor and are in front whenever the
// player has clicked the desktop or the task bar.
bool desktoporshell(HWND window) {
    if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd"})
        if (std::wcscmp(name, shell) == 0) return true;
    return false;
}

// Whether window, in front, is another program's and covers all of the
// monitor the button is on.
bool fillsbuttonmonitor(HWND window, HWND button) {
    if (!window || ours(window) || desktoporshell(window) || !IsWindowVisible(window) ||
        IsIconic(window))
        return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT r{};
    if (!GetMonitorInfoW(MonitorFromWindow(button, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(window, &r))
        return false;
    const RECT& m = monitor.rcMonitor;
    return r.left <= m.left && r.top <= m.top && r.right >= m.right && r.bottom >= m.bottom;
}

// Puts window below the program in front, front, or on top again: never
// activated, and alone (the windows it owns are placed in their turn, and
// Wine, left to move them itself, puts the owner back below them and so off
// the top). Below, it is disabled: once the program in front is closed or
// minimised, the system gives the keys to the next window that can take
// them, which would be the game's, just below it; and covered, the game
// takes no press anyway.
void place(HWND window, bool below, HWND front) {
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    EnableWindow(window, !below);
    if (!below) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
        return;
    }
    // An ordinary window goes to the top of the ordinary ones, over a
    // full-screen window that is one too: then below it.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    if (front && !topmost(front)) SetWindowPos(window, front, 0, 0, 0, 0, flags);
}

// Every window of the game that asks to stay on top, each after the window
// that owns it (the button before the windows it owns, the quit dialog's
// backdrop before the dialog), so that each lies above its owner.
void placeall() {
    const HWND front = GetForegroundWindow();
    std::vector<std::pair<int, HWND>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (const HWND window = ontopwindow(widget)) {
            int owners = 0;
            for (HWND w = window; (w = GetWindow(w, GW_OWNER));) ++owners;
            windows.emplace_back(owners, window);
        }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [owners, window] : windows) place(window, yield.yielded, front);
}

// While the game is below: each window of it that is shown gets its place
// below the full-screen window (whatever has the keys for a moment as the
// window is mapped), on its Show event, after Qt has made the
// native window (topmost) and before it is mapped, so that it never shows on
// top even for a moment; and a window raised (Qt raises to HWND_TOP) goes no
// higher than that place.
class KeepBelow : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    ~KeepBelow() override { qApp->removeNativeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (const HWND window = ontopwindow(static_cast<QWidget*>(watched)))
                place(window, true, yield.followed);
        return false;
    }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_WINDOWPOSCHANGING) return false;
        auto* pos = reinterpret_cast<WINDOWPOS*>(msg->lParam);
        if ((pos->flags & SWP_NOZORDER) ||
            (pos->hwndInsertAfter != HWND_TOP && pos->hwndInsertAfter != HWND_TOPMOST))
            return false;
        QWidget* widget = QWidget::find(reinterpret_cast<WId>(msg->hwnd));
        if (!widget || !ontopwindow(widget)) return false;
        const HWND front = yield.followed;
        pos->hwndInsertAfter = front && !topmost(front) ? front : HWND_NOTOPMOST;
        return false;
    }
};

void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD);

// Whether a shown window of the game lies above front: Wine follows the X
// window manager, which stacks a window it has just mapped above the others,
// over a full-screen one too.
bool abovefront(HWND front) {
    for (HWND w = GetTopWindow(nullptr); w && w != front; w = GetWindow(w, GW_HWNDNEXT))
        if (ours(w) && IsWindowVisible(w)) return true;
    return false;
}

// Hears of the window in front (and of it alone) from now on.
void follow(HWND window) {
    if (window == yield.followed) return;
    for (HWINEVENTHOOK* hook : {&yield.shown, &yield.moved})
        if (*hook) UnhookWinEvent(std::exchange(*hook, nullptr));
    yield.followed = window;
    if (!window || ours(window)) return;
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if (!thread) return;
    // Two ranges, to leave out the focus and selection news between them.
    // Wine (8 and 10) refuses a hook on another program's thread: there, the
    // hook is on its process, whose other windows heard() passes over.
    const auto hook = [&](DWORD first, DWORD last) {
        const HWINEVENTHOOK onthread =
            SetWinEventHook(first, last, nullptr, heard, process, thread, WINEVENT_OUTOFCONTEXT);
        return onthread ? onthread
                        : SetWinEventHook(first, last, nullptr, heard, process, 0,
                                          WINEVENT_OUTOFCONTEXT);
    };
    yield.shown = hook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE);
    yield.moved = hook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE);
}

void check() {
    const HWND button = yield.button ? ontopwindow(yield.button) : nullptr;
    if (!button || yield.checking) return;
    yield.checking = true;
    const HWND front = GetForegroundWindow();
    follow(front);
    const bool yielding = fillsbuttonmonitor(front, button);
    if (yielding && yield.yielded && abovefront(front)) placeall();
    if (yielding != yield.yielded) {
        yield.yielded = yielding;
        if (yielding) {
            auto* below = new KeepBelow(yield.button);
            qApp->installEventFilter(below);
            qApp->installNativeEventFilter(below);
            yield.below = below;
        } else {
            delete yield.below.data();
        }
        placeall();
    }
    // The look every second, while the system has told nothing yet, and
    // under Wine while the game is below (abovefront()).
    if (yield.look) {
        if (!yield.told || (yield.wine && yield.yielded)) {
            if (!yield.look->isActive()) yield.look->start(1000);
        } else {
            yield.look->stop();
        }
    }
    yield.checking = false;
}

void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                    DWORD) {
    if (event == EVENT_SYSTEM_FOREGROUND) yield.told = true;
    // The followed thread's other windows and their parts are not news.
    const bool followed =
        event == EVENT_SYSTEM_FOREGROUND || event == EVENT_SYSTEM_MINIMIZESTART ||
        event == EVENT_SYSTEM_MINIMIZEEND ||
        (window == yield.followed && object == OBJID_WINDOW && child == CHILDID_SELF);
    if (followed) check();
}

}  // namespace

void platformyieldtofullscreen(QWidget* button) {
    yield.button = button;
    yield.foreground = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                       heard, 0, 0, WINEVENT_OUTOFCONTEXT);
    yield.minimising = SetWinEventHook(EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND,
                                       nullptr, heard, 0, 0, WINEVENT_OUTOFCONTEXT);
    QObject::connect(button, &QObject::destroyed, [] {
        for (HWINEVENTHOOK* hook :
             {&yield.foreground, &yield.minimising, &yield.shown, &yield.moved})
            if (*hook) UnhookWinEvent(std::exchange(*hook, nullptr));
        yield.followed = nullptr;
    });
    yield.wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // Some systems tell such hooks nothing (Wine 8 tells them of windows made
    // alone): until the system has told of a change of the foreground, the
    // window in front is looked at every second as well (some calls to the
    // system each time), and where it never tells, for good. The players of
    // such a system lose little by the wait: under Wine the X window manager
    // already puts an active full-screen window above the game. Under Wine the
    // look also goes on while the game is below, for a window of the game
    // that the X window manager has stacked above the full-screen one, which
    // no hook tells of.
    yield.look = new QTimer(button);
    QObject::connect(yield.look, &QTimer::timeout, yield.look, [] { check(); });
    yield.look->start(1000);
    // A program may be in front already.
    check();
}

#elif defined(CLICKERINOS_XCB)

void platformyieldtofullscreen(QWidget* button) { x11yieldtofullscreen(button); }

#else

void platformyieldtofullscreen(QWidget*) {}

#endif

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
