// The save's files on Linux and other POSIX systems: a file replaced in one
// step (exchanged, or renamed over the old one and its folder flushed), the
// flushed copies and the system's boot id, and the folder lock as a flock
// with a record lock beside it that marks the end.
#include "state/files.h"
#include "state/savefile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

using systemfiles::nametries;
using systemfiles::orhere;

const char* const texteol = "\n";

namespace {

std::string errnotext() { return std::strerror(errno); }

// Gives the new file fd what the player gave the old one at path: its owner
// and group as far as the process may set them (a player may give a file only
// to a group of their own), then its mode, which a change of owner can clear
// bits of. A new save, or one whose owner cannot be kept, is the process's.
void keepownership(int fd, const std::filesystem::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the file stays ours, which the mode below still applies to.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        // A file system without modes: the new file keeps its own.
    }
}

// The rename to path is an entry of its folder: flushed with it, the rename
// is on the disk once this returns. A file system that cannot flush a folder
// (EINVAL) keeps its entries by its own commit.
std::optional<std::string> flushfolder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errnotext();
    const bool flushed = ::fsync(dir) == 0 || errno == EINVAL;
    std::string err = flushed ? std::string() : errnotext();
    ::close(dir);
    if (!flushed) return err;
    return std::nullopt;
}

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

bool systemfiles::systembits(std::uint64_t& bits) { return ::getentropy(&bits, sizeof bits) == 0; }

namespace {

// A fresh temporary file beside path, holding text, flushed when flush says:
// its name, or what went wrong.
std::optional<std::string> freshfile(const std::filesystem::path& path, const std::string& text,
                                     bool flush, std::filesystem::path& tmp) {
    // O_EXCL and O_NOFOLLOW: never a file or link that someone put there first.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < nametries; ++tries) {
        tmp = temporaryfor(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errnotext();
    keepownership(fd, path);
    if (!writeall(fd, text) || (flush && ::fsync(fd) != 0) || ::close(fd) != 0) {
        std::string err = errnotext();
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    return std::nullopt;
}

// The serial of each save's newest flushed copy in this run.
std::mutex serialsmutex;
std::map<std::filesystem::path, std::uint64_t> serials;

// The size of a flushed copy's pages.
constexpr std::size_t copypage = 4096;

}  // namespace

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp;
    if (auto err = freshfile(path, text, true, tmp)) return err;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errnotext();
        ::unlink(tmp.c_str());
        return err;
    }
    return flushfolder(path);
}

std::optional<std::string> replacenamed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::filesystem::path tmp;
    if (auto err = freshfile(path, text, false, tmp)) return err;
    // Exchanged, tmp names the old save, whole, until it is removed; a start
    // after a kill between the two removes it, as older than the save.
    // Only with a regular file: an exchange would as readily put a folder or a
    // link in tmp's place, where a rename over one fails or replaces the link.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(tmp.c_str()) == 0) return std::nullopt;
        // Someone put something else there meanwhile: theirs goes back.
        std::string err = errnotext();
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
            ::unlink(tmp.c_str());
        return err;
    }
    // No save yet, or a file system or system without the exchange.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errnotext();
        ::unlink(tmp.c_str());
        return err;
    }
    return std::nullopt;
}

std::optional<std::string> writeflushed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        serial = ++serials[path];
    }
    // The older copy: the one the serial before last went to.
    const std::filesystem::path copy = flushedcopy(path, serial % 2 == 1 ? 0 : 1);
    std::string page = flushedheader(serial, bootid(), text) + text;
    page.resize((page.size() + copypage - 1) / copypage * copypage, ' ');
    bool made = true;
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(copy.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return errnotext();
    if (made) keepownership(fd, path);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    for (std::size_t at = 0; ok && at < page.size();) {
        const ssize_t n = ::pwrite(fd, page.data() + at, page.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    if (ok && static_cast<std::size_t>(st.st_size) != page.size())
        ok = ::ftruncate(fd, static_cast<off_t>(page.size())) == 0;
    ok = ok && ::fdatasync(fd) == 0;
    std::string err = ok ? std::string() : errnotext();
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errnotext();
    }
    if (!ok) return err;
    return made ? flushfolder(copy) : std::nullopt;
}

std::optional<std::string> closeflushed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        if (auto it = serials.find(path); it != serials.end()) serial = it->second;
    }
    if (serial == 0) return replacefile(path, text);
    // The newest copy holds the last state too, then the save itself: a power
    // cut meanwhile finds one of the two with it, and the older copy goes
    // before the newest, each gone for sure before the next.
    if (auto err = writeflushed(path, text)) return err;
    if (auto err = replacefile(path, text)) return err;
    const int newest = (serial + 1) % 2 == 1 ? 0 : 1;
    for (const int which : {1 - newest, newest}) {
        if (::unlink(flushedcopy(path, which).c_str()) != 0 && errno != ENOENT) return errnotext();
        if (auto err = flushfolder(path)) return err;
    }
    const std::lock_guard<std::mutex> lock(serialsmutex);
    serials.erase(path);
    return std::nullopt;
}

std::optional<std::string> removeflushed(const std::filesystem::path& path) {
    bool removed = false;
    for (int which = 0; which < 2; ++which)
        removed = ::unlink(flushedcopy(path, which).c_str()) == 0 || removed;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        serials.erase(path);
    }
    return removed ? flushfolder(path) : std::nullopt;
}

std::string bootid() {
    static const std::string id = [] {
        std::string line;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return line;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n > 0) line.assign(buf, static_cast<std::size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        return line;
    }();
    return id;
}

std::optional<std::string> renameover(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnotext();
    return flushfolder(to);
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

// The end is marked by a record lock on the same folder, which the system
// keeps apart from the flock that guards it: shared, and held until the
// process ends. One of the open folder's own (an OFD lock), which stays when
// the process closes another descriptor of the folder, as each save's flush of
// it does; a classic record lock would go with that.
#ifdef F_OFD_SETLK
constexpr int setmark = F_OFD_SETLK, getmark = F_OFD_GETLK;
#else
constexpr int setmark = F_SETLK, getmark = F_GETLK;
#endif

void FolderLock::markending() {
    if (handle_ == -1) return;
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    if (::fcntl(static_cast<int>(handle_), setmark, &mark) != 0) {
        // No record locks here: a second copy says only that this one runs.
    }
}

bool FolderLock::ending(const std::filesystem::path& folder) {
    const int fd = ::open(orhere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool marked = ::fcntl(fd, getmark, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return marked;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}
