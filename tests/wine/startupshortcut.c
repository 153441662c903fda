/* Reads back the game's shortcut in the player's Startup folder, as Windows
 * reads it: its program on the first line and its start folder on the second,
 * in UTF-8. Ends with status 1 when there is no shortcut, 2 when it cannot be
 * read. */
#define COBJMACROS
#include <windows.h>

#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <wchar.h>

static void line(const wchar_t* text) {
    char utf8[4 * MAX_PATH];
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL)) utf8[0] = 0;
    printf("%s\n", utf8);
}

int wmain(void) {
    PWSTR folder = NULL;
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_Startup, 0, NULL, &folder))) return 2;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\Clickerinos.lnk", folder);
    CoTaskMemFree(folder);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 1;
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) return 2;
    IShellLinkW* link = NULL;
    IPersistFile* file = NULL;
    wchar_t program[MAX_PATH], start[MAX_PATH];
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                                (void**)&link)) ||
        FAILED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file)) ||
        FAILED(IPersistFile_Load(file, path, STGM_READ)) ||
        FAILED(IShellLinkW_GetPath(link, program, MAX_PATH, NULL, SLGP_RAWPATH)) ||
        FAILED(IShellLinkW_GetWorkingDirectory(link, start, MAX_PATH)))
        return 2;
    line(program);
    line(start);
    return 0;
}
