/* Sets the display to width x height as a Windows program does, through
 * ChangeDisplaySettings: Wine then changes the X server's mode and tells every
 * window of the change (WM_DISPLAYCHANGE), as Windows does when a monitor goes
 * or its mode changes. A change made on the X server itself (xrandr) reaches
 * Wine's monitor list, but no window hears of it. Status 0 once it is done.
 *
 *   displaymode width height
 *   displaymode                 lists the monitors, one a line: x y width height */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static BOOL CALLBACK list(HMONITOR monitor, HDC dc, LPRECT r, LPARAM unused) {
    (void)monitor, (void)dc, (void)unused;
    wprintf(L"%ld %ld %ld %ld\n", r->left, r->top, r->right - r->left, r->bottom - r->top);
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 1) return EnumDisplayMonitors(NULL, NULL, list, 0) ? 0 : 1;
    if (argc != 3) {
        fwprintf(stderr, L"usage: displaymode width height\n");
        return 2;
    }
    DEVMODEW mode;
    ZeroMemory(&mode, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)_wtoi(argv[1]);
    mode.dmPelsHeight = (DWORD)_wtoi(argv[2]);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG result = ChangeDisplaySettingsW(&mode, 0);
    if (result != DISP_CHANGE_SUCCESSFUL) {
        fwprintf(stderr, L"displaymode: ChangeDisplaySettings said %ld\n", result);
        return 1;
    }
    return 0;
}
