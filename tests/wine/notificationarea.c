/* The notification area's side of the game's tray icon, as Explorer plays it
 * when it starts anew (after a crash, or late at login):
 *
 *   notificationarea.exe forget    the game's icon is taken out of the area,
 *                                  as a new Explorer has none of the icons
 *                                  the old one held;
 *   notificationarea.exe started   every top-level window is told that the
 *                                  area has started (TaskbarCreated).
 *
 * Ends with status 0 once done, 1 when the game's window is not there or the
 * area refused. */
#include <windows.h>

#include <shellapi.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    if (wcscmp(argv[1], L"forget") == 0) {
        /* The window that hears of the game's icon, and the icon's number. */
        NOTIFYICONDATAW data = {0};
        data.cbSize = sizeof data;
        data.hWnd = FindWindowW(L"ClickerinosTray", NULL);
        data.uID = 1;
        return data.hWnd && Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
    }
    if (wcscmp(argv[1], L"started") == 0) {
        const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
        return created && PostMessageW(HWND_BROADCAST, created, 0, 0) ? 0 : 1;
    }
    return 2;
}
