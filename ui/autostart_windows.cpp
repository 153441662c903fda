// Start at login on Windows: a shortcut in the player's Startup folder. A
// shortcut has a start folder, which the game needs (it finds _internal in the
// folder it runs in); a Run key would have none.
#include "ui/autostart.h"

#include "state/files_windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <string>

namespace {

// The shortcut's place; empty if Windows does not say where the folder is.
QString shortcut() {
    PWSTR folder = nullptr;
    QString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &folder)))
        path = QString::fromWCharArray(folder) + "\\Clickerinos.lnk";
    CoTaskMemFree(folder);
    return path;
}

std::string failed(const char* what, HRESULT result) {
    return std::string(what) + " failed (" + QString::number(ulong(result), 16).toStdString() + ")";
}

// The game itself, started in its own folder.
std::optional<std::string> makeshortcut(const QString& path) {
    IShellLinkW* link = nullptr;
    HRESULT r = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link));
    if (FAILED(r)) return failed("making a shortcut", r);
    const std::wstring program =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    const std::wstring folder =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdWString();
    link->SetPath(program.c_str());
    link->SetWorkingDirectory(folder.c_str());
    link->SetDescription(L"Clickerinos");
    IPersistFile* file = nullptr;
    r = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(r)) {
        r = file->Save(path.toStdWString().c_str(), TRUE);
        file->Release();
    }
    link->Release();
    if (FAILED(r)) return failed(("saving " + path.toStdString()).c_str(), r);
    return std::nullopt;
}

}  // namespace

bool startsatlogin() {
    const QString path = shortcut();
    return !path.isEmpty() && QFile::exists(path);
}

std::optional<std::string> startatlogin(bool on) {
    const QString path = shortcut();
    if (path.isEmpty()) return "Windows does not say where the Startup folder is";
    if (!on) {
        // A virus scanner or the indexer may hold the new shortcut open for a
        // moment, as it may a save.
        const std::filesystem::path file = path.toStdWString();
        const unsigned long code = patiently(file, [&]() -> unsigned long {
            if (DeleteFileW(file.c_str())) return 0;
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND ? 0 : error;
        });
        if (code == 0) return std::nullopt;
        return "cannot remove " + path.toStdString() + " (error " + std::to_string(code) + ")";
    }
    // Qt has set COM up on this thread already; this only counts one more use.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto made = makeshortcut(path);
    if (SUCCEEDED(com)) CoUninitialize();
    return made;
}
