/* Another program's full-screen window in front of the game, as a borderless
 * full-screen game or video is, read back with the Win32 API:
 *
 *   fullscreen.exe close|minimise
 *
 * 1. Where there is a second monitor, the window first fills that one alone:
 *    the game's windows stay on top (the button's monitor is not covered).
 * 2. It fills the button's monitor: every window the game shows is no longer
 *    topmost, and those it covers lie below it. It shrinks, still in front:
 *    they are topmost again; it fills the monitor again: below again. The
 *    quit dialog and its backdrop, opened by an Escape sent to the button
 *    meanwhile, go below too.
 * 3. It is closed or minimised: the game's windows are topmost again, and the
 *    game has not taken the foreground.
 * Each step is told on stdout, and whether the system tells WinEvent hooks
 * of the foreground (Wine 8 does not, Wine 10 does); status 0 once all held,
 * 1 (and why on stderr) at the first that did not within its deadline. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define DEADLINE_MS 60000

static HWND button, front;
static DWORD game;

static void pump(void) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

/* Whether check() holds within the deadline, messages handled meanwhile. */
static BOOL within(BOOL (*check)(void)) {
    const DWORD start = GetTickCount();
    while (!check()) {
        if (GetTickCount() - start > DEADLINE_MS) return FALSE;
        pump();
        Sleep(20);
    }
    return TRUE;
}

static BOOL gamewindow(HWND window);
static BOOL ontop(HWND window);

/* Each shown window of the game, for a failure's message. */
static BOOL CALLBACK tell(HWND window, LPARAM unused) {
    (void)unused;
    if (!gamewindow(window) || !IsWindowVisible(window)) return TRUE;
    wchar_t title[32] = L"";
    GetWindowTextW(window, title, 32);
    BOOL below = FALSE;
    for (HWND w = front ? GetWindow(front, GW_HWNDNEXT) : NULL; w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == window) below = TRUE;
    fprintf(stderr, "  \"%ls\"%s%s%s\n", title, ontop(window) ? " topmost" : "",
            below ? " below the full-screen window" : "",
            IsWindowEnabled(window) ? "" : " disabled");
    return TRUE;
}

static BOOL fail(const char* what) {
    fprintf(stderr, "fullscreen: %s; the foreground window is %s; the game's windows:\n", what,
            GetForegroundWindow() ? (gamewindow(GetForegroundWindow()) ? "the game's" : "another's")
                                  : "none");
    EnumWindows(tell, 0);
    return FALSE;
}

static BOOL ontop(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

static BOOL gamewindow(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == game;
}

/* The game's shown windows: how many, how many topmost, and whether the quit
 * dialog ("Reset") is among them. */
static int shown, topmost;
static BOOL dialog;
static BOOL CALLBACK tally(HWND window, LPARAM unused) {
    (void)unused;
    if (!gamewindow(window) || !IsWindowVisible(window)) return TRUE;
    ++shown;
    if (ontop(window)) ++topmost;
    wchar_t title[16];
    if (GetWindowTextW(window, title, 16) && wcscmp(title, L"Reset") == 0) dialog = TRUE;
    return TRUE;
}
static void count(void) {
    shown = topmost = 0;
    dialog = FALSE;
    EnumWindows(tally, 0);
}
static BOOL allontop(void) {
    count();
    return shown > 0 && topmost == shown;
}
static BOOL noneontop(void) {
    count();
    return shown > 0 && topmost == 0;
}
static BOOL dialogbelow(void) { return noneontop() && dialog; }

static BOOL infront(void) { return GetForegroundWindow() == front; }
static BOOL foundbutton(void) { return (button = FindWindowW(NULL, L"button")) != NULL; }

/* Whether every shown window of the game that the full-screen window covers
 * lies below it (one on another monitor, the quit dialog opened at the
 * pointer there, may lie anywhere that is not topmost). */
static BOOL covered(HWND window) {
    RECT r, f, both;
    return GetWindowRect(window, &r) && GetWindowRect(front, &f) && IntersectRect(&both, &r, &f);
}
static BOOL allbelow(void) {
    int below = 0, under = 0;
    for (HWND w = GetWindow(front, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (gamewindow(w) && IsWindowVisible(w) && covered(w)) ++below;
    for (HWND w = GetTopWindow(NULL); w; w = GetWindow(w, GW_HWNDNEXT))
        if (gamewindow(w) && IsWindowVisible(w) && covered(w)) ++under;
    return below == under && under > 0;
}

static RECT monitors[2];
static int monitorcount;
static BOOL CALLBACK listmonitor(HMONITOR monitor, HDC dc, LPRECT r, LPARAM unused) {
    (void)monitor, (void)dc, (void)unused;
    if (monitorcount < 2) monitors[monitorcount++] = *r;
    return TRUE;
}

static void cover(const RECT* r) {
    SetWindowPos(front, HWND_TOP, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_SHOWWINDOW);
    SetForegroundWindow(front);
}

/* Makes a message that the game's thread answers only after all it was sent
 * before: what the system told it of the window in front has been heard. */
static BOOL caughtup(void) {
    DWORD_PTR result;
    return SendMessageTimeoutW(button, WM_NULL, 0, 0, SMTO_BLOCK, DEADLINE_MS, &result) != 0;
}

/* Whether the system tells WinEvent hooks of the foreground: this program's
 * own hook has heard of a change. */
static BOOL told;
static void CALLBACK heard(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                           DWORD thread, DWORD time) {
    (void)hook, (void)event, (void)window, (void)object, (void)child, (void)thread, (void)time;
    told = TRUE;
}

static BOOL run(BOOL minimise) {
    SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, NULL, heard, 0, 0,
                    WINEVENT_OUTOFCONTEXT);
    if (!within(foundbutton)) return fail("no window titled \"button\"");
    GetWindowThreadProcessId(button, &game);
    if (!within(allontop)) return fail("the game's windows are not on top at the start");
    printf("on top: %d windows\n", shown);

    MONITORINFO info = {.cbSize = sizeof info};
    GetMonitorInfoW(MonitorFromWindow(button, MONITOR_DEFAULTTONEAREST), &info);
    EnumDisplayMonitors(NULL, NULL, listmonitor, 0);

    WNDCLASSW class = {.lpfnWndProc = DefWindowProcW,
                       .hInstance = GetModuleHandleW(NULL),
                       .hbrBackground = (HBRUSH)(COLOR_WINDOWTEXT + 1),
                       .lpszClassName = L"fullscreen"};
    RegisterClassW(&class);
    /* What the player used before: an ordinary window, in front of the game
     * until the full-screen one comes. */
    const HWND before = CreateWindowExW(0, L"fullscreen", L"before", WS_POPUP | WS_VISIBLE, 0, 0,
                                        100, 100, NULL, NULL, class.hInstance, NULL);
    front = CreateWindowExW(0, L"fullscreen", L"fullscreen", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                            class.hInstance, NULL);
    if (!before || !front) return fail("cannot make the windows");

    for (int i = 0; i < monitorcount; ++i) {
        if (EqualRect(&monitors[i], &info.rcMonitor)) continue;
        cover(&monitors[i]);
        if (!within(infront)) return fail("the window on the other monitor is not in front");
        if (!caughtup() || !allontop())
            return fail("the game left the top for a window on another monitor");
        printf("full screen on another monitor: still on top\n");
        break;
    }

    cover(&info.rcMonitor);
    if (!within(infront)) return fail("the full-screen window is not in front");
    if (!within(noneontop)) return fail("the game's windows are still on top");
    printf("full screen: none of %d windows on top (the system %s of the foreground)\n", shown,
           told ? "tells" : "does not tell");
    if (!within(allbelow)) return fail("the game's windows are not below the full-screen window");

    /* It no longer covers the monitor, still in front; then again. */
    const RECT half = {info.rcMonitor.left, info.rcMonitor.top,
                       info.rcMonitor.left + (info.rcMonitor.right - info.rcMonitor.left) / 2,
                       info.rcMonitor.bottom};
    SetWindowPos(front, NULL, half.left, half.top, half.right - half.left, half.bottom - half.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (!within(allontop)) return fail("the game's windows are not on top beside a window shrunk");
    if (!infront()) return fail("the game took the foreground from the window shrunk");
    printf("shrunk: all %d windows on top\n", shown);
    SetWindowPos(front, NULL, info.rcMonitor.left, info.rcMonitor.top,
                 info.rcMonitor.right - info.rcMonitor.left,
                 info.rcMonitor.bottom - info.rcMonitor.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!within(noneontop)) return fail("the game's windows are on top of the window grown again");
    if (!within(allbelow)) return fail("the game's windows are not below the window grown again");
    printf("full screen again: none of %d windows on top\n", shown);

    /* Escape, sent to the button as the keyboard would: the quit dialog and
     * its backdrop open while the full-screen window is in front. */
    PostMessageW(button, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(button, WM_KEYUP, VK_ESCAPE, 1 | (1u << 30) | (1u << 31));
    if (!within(dialogbelow)) return fail("the quit dialog did not open below, off the top");
    if (!within(allbelow)) return fail("the quit dialog is not below the full-screen window");
    if (!infront()) return fail("the quit dialog took the foreground");
    printf("quit dialog opened: none of %d windows on top\n", shown);

    if (minimise)
        ShowWindow(front, SW_MINIMIZE);
    else
        DestroyWindow(front);
    /* The system gives the keys to the window that was used before, not to
     * the game just below the full-screen one; and the game, back on top,
     * takes them from neither. */
    if (!within(allontop)) return fail("the game's windows are not on top again");
    front = before;
    if (!within(infront)) return fail("the window used before is not in front");
    if (!caughtup() || !infront()) return fail("the game took the foreground");
    printf("%s: all %d windows on top again\n", minimise ? "minimised" : "closed", shown);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "minimise") != 0)) {
        fprintf(stderr, "usage: fullscreen close|minimise\n");
        return 2;
    }
    const BOOL ok = run(strcmp(argv[1], "minimise") == 0);
    fflush(stdout);
    return ok ? 0 : 1;
}
