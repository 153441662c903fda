// The game out of the way of a full-screen program on Windows, where a topmost
// window stays above a borderless full-screen game's.
#include "ui/platform.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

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
