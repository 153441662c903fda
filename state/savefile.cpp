#include "state/savefile.h"

#include "state/jsonform.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

std::string pathname(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

nlohmann::ordered_json readsave(const std::filesystem::path& path) {
    const std::string name = pathname(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec) throw SaveMissing(name + ": no such file");
        throw SaveError(name + ": cannot be read: " + std::strerror(err));
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {  // a folder, or a read error
        throw SaveError(name + ": cannot be read: " + e.what());
    }
    if (in.bad()) throw SaveError(name + ": cannot be read");
    try {
        return readjson(text);
    } catch (const JsonError& e) {
        throw SaveError(name + ": line " + std::to_string(e.line) + ", column " +
                        std::to_string(e.column) + ": " + e.what());
    }
}

std::optional<std::string> writesave(const std::filesystem::path& path,
                                     const nlohmann::ordered_json& doc) {
    if (auto err = replacefile(path, writejson(doc, texteol)))
        return pathname(path) + ": cannot be written: " + *err;
    return std::nullopt;
}
