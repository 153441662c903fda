// The tray icon in Windows' notification area, through the Win32 API: the
// game's Qt is built without a tray of its own. A window of the game's that is
// never shown hears of the icon's clicks; the menu is the game's own, shown at
// the pointer.
#include "ui/trayicon.h"

#include <qpa/qwindowsysteminterface.h>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace {

// The message the icon's clicks come as.
constexpr UINT iconmessage = WM_APP + 1;
const wchar_t* const windowclass = L"ClickerinosTray";

class WindowsTrayIcon : public TrayIcon {
public:
    WindowsTrayIcon(const QIcon& icon, QMenu* menu, const QString& tip) : menu_(menu), tip_(tip) {
        // The shell tells every top-level window when it starts (at login,
        // after the game perhaps) and when it starts anew (after a crash of
        // Explorer): the icon is added then.
        taskbarcreated_ = RegisterWindowMessageW(L"TaskbarCreated");
        WNDCLASSW wc{};
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = windowclass;
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, windowclass, L"Clickerinos tray", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        const int side = GetSystemMetrics(SM_CXSMICON);
        hicon_ = icon.pixmap(QSize(side, side)).toImage().toHICON();
        shown_ = window_ && notify(NIM_ADD);
    }
    ~WindowsTrayIcon() override {
        if (shown_) notify(NIM_DELETE);
        if (window_) DestroyWindow(window_);
        if (hicon_) DestroyIcon(hicon_);
    }
    void settip(const QString& tip) override {
        tip_ = tip;
        if (shown_) notify(NIM_MODIFY);
    }

private:
    bool notify(DWORD what) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = 1;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = iconmessage;
        data.hIcon = hicon_;
        const std::wstring tip = tip_.left(int(std::size(data.szTip)) - 1).toStdWString();
        std::copy(tip.begin(), tip.end(), data.szTip);
        return Shell_NotifyIconW(what, &data) != FALSE;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<WindowsTrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == iconmessage) {
            switch (LOWORD(l)) {
                case WM_LBUTTONUP:
                    // The shell lets the program whose icon was clicked
                    // come to the foreground, and give its button the keys.
                    SetForegroundWindow(window);
                    if (self->clicked) self->clicked();
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU:
                    // The menu goes when the player clicks elsewhere only if
                    // the game is in the foreground, which the shell lets the
                    // icon's program take: its keeper goes there, and the
                    // menu shows once Qt knows (it closes its menus when the
                    // game goes to the background, and may have yet to hear
                    // that the shell came to the foreground with the click).
                    SetForegroundWindow(reinterpret_cast<HWND>(self->keeper_->winId()));
                    QWindowSystemInterface::flushWindowSystemEvents();
                    self->menu_->popup(QCursor::pos());
                    break;
                default:
                    break;
            }
            return 0;
        }
        if (self && message == self->taskbarcreated_) {
            self->shown_ = self->notify(NIM_ADD);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    QMenu* menu_;
    // The game's window in the foreground while the menu shows: one of Qt's,
    // so that Qt takes the game for active and gives the menu the keys, but
    // never shown, so that under Wine the X window manager hears of nothing
    // (given the keys, the menu's own window, which X knows, lost them at
    // once to the window the manager had given them to, and closed).
    std::unique_ptr<QWidget> keeper_ = std::make_unique<QWidget>();
    QString tip_;
    UINT taskbarcreated_ = 0;
    HWND window_ = nullptr;
    HICON hicon_ = nullptr;
    bool shown_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> platformtray(const QIcon& icon, QMenu* menu, const QString& tip) {
    // At login the notification area may not be there yet: the icon is
    // added once the shell says it has started (TaskbarCreated).
    return std::make_unique<WindowsTrayIcon>(icon, menu, tip);
}
