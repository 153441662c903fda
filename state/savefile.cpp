#include "state/savefile.h"

#include "state/jsonform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kindof(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a named pipe (FIFO)";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "of a kind the game cannot read";
    }
}

std::string toolarge(const std::string& size) {
    return size + " bytes, more than a save may hold (" + std::to_string(savelimit) + " bytes)";
}

// The temporary files of savename in folder that a killed run left: regular
// files of replacefile's form (a link of that name is someone else's).
std::vector<fs::path> leftovers(const fs::path& folder, const std::string& savename) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (istemporary(pathname(it->path().filename()), savename) &&
            it->symlink_status(kind).type() == fs::file_type::regular)
            found.push_back(it->path());
    }
    return found;
}

// Whether the file at path holds a whole save: one that the game could read.
bool whole(const fs::path& path) {
    try {
        return readsave(path).is_object();
    } catch (const SaveError&) {
        return false;
    }
}

// Clears the leftovers beside the save file target: a run is stopped between
// writing its newest state whole and renaming it over the save only by a
// kill, so a whole leftover written after the save (or with no save at all)
// is the newest state there is. The newest of those takes the save's place;
// every other leftover is removed. Returns the one put in place.
std::optional<fs::path> recoverleftovers(const fs::path& target) {
    std::error_code ec;
    const bool missing = fs::symlink_status(target, ec).type() == fs::file_type::not_found;
    const auto saved = fs::last_write_time(target, ec);
    if (ec && !missing) return std::nullopt;  // the save's age is not to be had: all stay
    std::optional<fs::path> newest;
    fs::file_time_type newesttime{};
    std::vector<fs::path> stale;
    for (const fs::path& left : leftovers(target.parent_path(), pathname(target.filename()))) {
        std::error_code timeec;
        const auto written = fs::last_write_time(left, timeec);
        if (!timeec && (missing || written > saved) && whole(left) &&
            (!newest || written > newesttime)) {
            if (newest) stale.push_back(*newest);
            newest = left;
            newesttime = written;
        } else {
            stale.push_back(left);
        }
    }
    if (newest) {
        if (auto err = renameover(*newest, target))
            throw SaveError(pathname(target) + ": cannot put in place " +
                            pathname(newest->filename()) +
                            ", the newest state that a run stopped while saving left: " + *err);
    }
    for (const fs::path& left : stale) fs::remove(left, ec);
    return newest;
}

// The game's time stamp in a save's text; minus infinity where it has none.
double stampof(const nlohmann::ordered_json& doc) {
    const auto pd = doc.find("playerdata");
    if (pd == doc.end() || !pd->is_object()) return -INFINITY;
    const auto time = pd->find("time");
    return time != pd->end() && time->is_number() ? time->get<double>() : -INFINITY;
}

// After a power cut the save may be empty, or older than what was flushed: a
// save not written since the power cut (its flushed copy's boot is another
// than this one) gives way to the newest whole flushed copy, unless it is whole
// and stamped later. After a kill the system kept everything: the save is the
// newest state there is, unless the run was stopped between flushing a copy
// and replacing the save. The copies are removed either way: this run makes
// its own. Returns the copy put in place.
std::optional<fs::path> recoverflushed(const fs::path& target) {
    std::optional<Flushed> best;
    std::optional<fs::path> from;
    bool any = false;
    for (int which = 0; which < 2; ++which) {
        const fs::path copy = flushedcopy(target, which);
        std::error_code ec;
        if (fs::symlink_status(copy, ec).type() != fs::file_type::regular) continue;
        any = true;
        std::optional<Flushed> read = readflushed(copy);
        if (!read) continue;
        try {
            if (!readjson(read->text).is_object()) continue;
        } catch (const JsonError&) {
            continue;
        }
        if (!best || read->serial > best->serial) {
            best = std::move(read);
            from = copy;
        }
    }
    if (!any) return std::nullopt;
    bool use = false;
    if (best && best->boot != bootid()) {
        try {
            use = stampof(readjson(best->text)) >= stampof(readsave(target));
        } catch (const SaveError&) {
            use = true;  // missing, cut or empty
        }
    } else if (best) {
        // The system kept everything: as for a temporary file, a copy is
        // newer only when it was written after the save (the run was stopped
        // between the two) or there is no whole save.
        std::error_code ec, copyec;
        const auto saved = fs::last_write_time(target, ec);
        const auto copied = fs::last_write_time(*from, copyec);
        use = !whole(target) || (!ec && !copyec && copied > saved);
    }
    if (use) {
        if (auto err = replacefile(target, best->text))
            throw SaveError(pathname(target) + ": cannot put in place " +
                            pathname(from->filename()) + ", the state last flushed: " + *err);
    }
    removeflushed(target);
    return use ? from : std::nullopt;
}

std::uint64_t fnv(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

fs::path flushedcopy(const fs::path& path, int which) {
    fs::path copy = path;
    copy += which == 0 ? ".flushed-a" : ".flushed-b";
    return copy;
}

std::string flushedheader(std::uint64_t serial, const std::string& boot, const std::string& text) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv(text)));
    return "clickerinos flushed " + std::to_string(serial) + " " + (boot.empty() ? "-" : boot) +
           " " + std::to_string(text.size()) + " " + hash + "\n";
}

std::optional<Flushed> readflushed(const fs::path& copy) {
    std::string all;
    const std::uintmax_t limit = savelimit + 8192;
    if (readregular(copy, limit, all) || all.size() > limit) return std::nullopt;
    const std::size_t eol = all.find('\n');
    if (eol == std::string::npos) return std::nullopt;
    std::istringstream header(all.substr(0, eol));
    std::string game, kind, boot, hash;
    std::uint64_t serial = 0;
    std::size_t length = 0;
    if (!(header >> game >> kind >> serial >> boot >> length >> hash) || game != "clickerinos" ||
        kind != "flushed" || all.size() - eol - 1 < length)
        return std::nullopt;
    Flushed read{serial, boot == "-" ? "" : boot, all.substr(eol + 1, length)};
    if (flushedheader(serial, read.boot, read.text) != all.substr(0, eol + 1)) return std::nullopt;
    return read;
}

// UTF-8 with forward slashes on every platform, copied byte by byte because char8_t text does not
// convert to std::string.
std::string pathname(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

nlohmann::ordered_json readsave(const fs::path& path) {
    const std::string name = pathname(path);
    // Look before opening: a pipe or a device is refused without being
    // touched, since opening one can wait for ever or have effects of its own.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, since status may report a missing file through ec as well. Only a path
    // with nothing at it gives SaveMissing; every other failure is a SaveError.
    if (status.type() == fs::file_type::not_found) {
        // A link to a drive that is not mounted is no reason for a new game.
        std::error_code linkec;
        if (fs::is_symlink(fs::symlink_status(path, linkec)))
            throw SaveError(name + ": a link to " + pathname(savetarget(path)) +
                            ", which is not there");
        throw SaveMissing(name + ": no such file");
    }
    if (ec) throw SaveError(name + ": cannot be read: " + ec.message());
    if (status.type() != fs::file_type::regular)
        throw SaveError(name + ": is " + kindof(status.type()) + ", not a regular file");
    const std::uintmax_t size = fs::file_size(path, ec);
    // Refuses a large file unread. If the size cannot be had, the limit given to readregular still
    // holds.
    if (!ec && size > savelimit) throw SaveError(name + ": " + toolarge(std::to_string(size)));
    std::string text;
    if (auto err = readregular(path, savelimit, text))
        throw SaveError(name + ": cannot be read: " + *err);
    if (text.size() > savelimit)  // it grew since we looked
        throw SaveError(name + ": " + toolarge("more than " + std::to_string(savelimit)));
    try {
        return readjson(text);
    } catch (const JsonError& e) {
        throw SaveError(name + ": line " + std::to_string(e.line) + ", column " +
                        std::to_string(e.column) + ": " + e.what());
    }
}

std::optional<std::string> writesave(const fs::path& path, const nlohmann::ordered_json& doc) {
    return writesave(path, writejson(doc, texteol));
}

std::optional<std::string> writesave(const fs::path& path, const std::string& text, Keep keep) {
    const fs::path target = savetarget(path);
    std::optional<std::string> err;
    if (keep == Keep::closed) {
        err = closeflushed(target, text);
    } else {
        // The flushed copy first: a power cut at any moment finds the save
        // as last flushed, or a flushed copy at least as new.
        if (keep == Keep::flushed) err = writeflushed(target, text);
        if (!err) err = replacenamed(target, text);
    }
    if (err) return pathname(path) + ": cannot be written: " + *err;
    return std::nullopt;
}

fs::path savetarget(const fs::path& path) {
    fs::path at = path;
    // As many links as the system itself follows; a loop goes no further.
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at;
}

FolderLock claimsave(const fs::path& path, const std::function<void(const std::string&)>& report) {
    const fs::path target = savetarget(path);
    std::optional<FolderLock> lock = FolderLock::take(target.parent_path());
    if (!lock && FolderLock::ending(target.parent_path()))
        throw SaveInUse(pathname(path) +
                        ": another copy of Clickerinos has been closed and is still saving this "
                        "game: start it again once that copy has ended");
    if (!lock)
        throw SaveInUse(pathname(path) + ": another copy of Clickerinos is running with this save");
    if (const auto recovered = recoverleftovers(target); recovered && report)
        report(pathname(path) + ": playing on from " + pathname(recovered->filename()) +
               ", the newest state, which a run stopped while saving had written");
    if (const auto recovered = recoverflushed(target); recovered && report)
        report(pathname(path) + ": playing on from " + pathname(recovered->filename()) +
               ", the newest state that was flushed");
    // A temporary is named after the file it replaces; earlier versions of the
    // game made theirs beside the link rather than its target.
    if (target != path) {
        std::error_code ec;
        for (const fs::path& left : leftovers(path.parent_path(), pathname(path.filename())))
            fs::remove(left, ec);
    }
    return std::move(*lock);
}

fs::path temporaryfor(const fs::path& path) {
    static const char digits[] = "0123456789abcdef";
    std::string name = ".";
    std::uint64_t bits = randombits();
    // Sixteen digits spell all 64 bits, lowest four first: bits ending in 0x1f begin "f1".
    for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 15];
    fs::path tmp = path;
    tmp += name + ".tmp";
    return tmp;
}

bool istemporary(const std::string& name, const std::string& savename) {
    const std::string_view n = name;
    if (!n.starts_with(savename + ".") || !n.ends_with(".tmp")) return false;
    const std::size_t from = savename.size() + 1;
    // One dot can satisfy both tests above: "save.json.tmp" has 13 characters, but from is 10 and
    // 14 are needed. Without this check the length below would wrap around.
    if (n.size() < from + 4) return false;
    const std::string_view middle = n.substr(from, n.size() - from - 4);
    auto all = [&](std::string_view chars) {
        return std::all_of(middle.begin(), middle.end(),
                           [&](char c) { return chars.find(c) != std::string_view::npos; });
    };
    // Either temporaryfor's sixteen lower-case hex digits, or a decimal process id, as in
    // "save.json.12345.tmp"; ten digits hold any 32-bit id.
    return (middle.size() == 16 && all("0123456789abcdef")) ||
           (!middle.empty() && middle.size() <= 10 && all("0123456789"));
}
