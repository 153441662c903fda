// How a file is read and replaced in one step, which line ending text files
// take, and the lock that keeps a second copy of the game away from a save's
// folder, on each platform: the only file in state/ that knows which platform
// it runs on.
#include "state/savefile.h"

#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cwctype>
#include <string>
#include <thread>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

std::filesystem::path orhere(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

#ifdef _WIN32

const char* const texteol = "\r\n";

namespace {

// Indexers and virus scanners open a new or changed file for a moment, and
// Windows refuses to replace a file that another program holds open: try again
// every pause, for a time that stays short beside the 1.1 s between saves.
constexpr auto replacepatience = std::chrono::milliseconds(200);
constexpr auto replacepause = std::chrono::milliseconds(10);

// The system's message for an error code, in UTF-8 like every other text of
// the program (FormatMessageA would give the ANSI code page), with the code.
std::string errortext(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    while (n > 0 &&
           (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L'.' || buf[n - 1] == L' '))
        --n;
    std::string text;
    if (n > 0) {
        const int len =
            WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr,
                            nullptr);
    }
    LocalFree(buf);
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace

bool worthwaiting(const std::filesystem::path& path, unsigned long code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
    if (code != ERROR_ACCESS_DENIED) return false;
    // Windows refuses to replace a read-only file with the same code as one
    // held open without delete sharing; no wait will change the first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errortext(GetLastError());
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return "not a regular file";
    }
    text.clear();
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && static_cast<std::uintmax_t>(size.QuadPart) <= limit)
        text.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
    char buf[65536];
    DWORD n = 0;
    while (text.size() <= limit) {
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return errortext(code);
        }
        if (n == 0) break;
        text.append(buf, n);
    }
    CloseHandle(h);
    return std::nullopt;
}

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path tmp = temporaryfor(path);
    // CREATE_NEW: never a file or link that someone put there first.
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errortext(GetLastError());
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = GetLastError();
    else if (written != text.size())
        error = ERROR_HANDLE_DISK_FULL;  // a short write sets no error of its own
    else if (!FlushFileBuffers(h))
        error = GetLastError();
    CloseHandle(h);
    if (error != 0) {
        DeleteFileW(tmp.c_str());
        return errortext(error);
    }
    const auto deadline = std::chrono::steady_clock::now() + replacepatience;
    for (;;) {
        if (MoveFileExW(tmp.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        const DWORD code = GetLastError();
        if (!worthwaiting(path, code) || std::chrono::steady_clock::now() >= deadline) {
            DeleteFileW(tmp.c_str());
            return errortext(code);
        }
        std::this_thread::sleep_for(replacepause);
    }
}

// A folder cannot be locked on Windows, and a lock file would stay behind or
// stand in the way of removing the folder: a named mutex instead, named after
// the folder's final path, which the system destroys with its last handle.
std::optional<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    FolderLock lock;
    HANDLE dir = CreateFileW(orhere(folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return lock;
    std::wstring where(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(dir, where.data(), static_cast<DWORD>(where.size()),
                                              FILE_NAME_NORMALIZED);
    CloseHandle(dir);
    if (n == 0 || n >= where.size()) return lock;
    // Names are case-blind on Windows; a mutex's name is not, and may not
    // hold a backslash: a hash of the folder's name in lower case.
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<std::uint64_t>(std::towlower(where[i]));
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Global\\clickerinos-%016llx", static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) {
        // There, but made by another user's copy, which we may not open.
        if (GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
        return lock;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::nullopt;
    }
    lock.handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return lock;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

const char* const texteol = "\n";

namespace {

std::string errnotext() { return std::strerror(errno); }

bool writeall(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text) {
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer, and is
    // then refused below; a regular file reads as without it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errnotext();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string err = errnotext();
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    text.clear();
    if (static_cast<std::uintmax_t>(st.st_size) <= limit)
        text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buf[65536];
    while (text.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string err = errnotext();
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    // O_EXCL and O_NOFOLLOW: never a file or link that someone put there first.
    const std::filesystem::path tmp = temporaryfor(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errnotext();
    if (!writeall(fd, text) || ::fsync(fd) != 0) {
        std::string err = errnotext();
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errnotext();
        ::unlink(tmp.c_str());
        return err;
    }
    // The folder is not flushed: the rename reaches the disk with the next
    // save's flush (or the file system's own commit), and until then a power
    // cut leaves the previous save, whole.
    return std::nullopt;
}

// flock on the folder itself: no file of its own to leave behind, and unlike
// fcntl locks it is not dropped when some other descriptor of it is closed.
std::optional<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    FolderLock lock;
    const int fd = ::open(orhere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return std::nullopt;
        return lock;
    }
    lock.handle_ = fd;
    return lock;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

#endif
