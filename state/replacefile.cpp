// The one place in state/ that knows which platform it runs on: how a file is
// replaced in one step, and which line ending text files take.
#include "state/savefile.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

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

bool busy(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_LOCK_VIOLATION;
}

}  // namespace

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp = path;
    tmp += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // CREATE_ALWAYS: a temporary left behind by a run that crashed with the
    // same process id is ours to overwrite.
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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
        if (!busy(code) || std::chrono::steady_clock::now() >= deadline) {
            DeleteFileW(tmp.c_str());
            return errortext(code);
        }
        std::this_thread::sleep_for(replacepause);
    }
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

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp = path;
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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

#endif
