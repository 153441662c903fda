#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// A save that cannot be read: the message names the file and, for a document
// that the reader refuses, the line and column.
struct SaveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file is not there at all (as opposed to there but unreadable).
struct SaveMissing : SaveError {
    using SaveError::SaveError;
};

// A path as UTF-8 text with forward slashes, for messages. (generic_string()
// would use the Windows code page, and throw on what it cannot hold.)
std::string pathname(const std::filesystem::path& path);

// Reads and parses the whole file. Throws SaveMissing or SaveError.
nlohmann::ordered_json readsave(const std::filesystem::path& path);

// Writes the whole document in the save file's form, replacing the file in one
// step. Returns what went wrong, or nothing.
std::optional<std::string> writesave(const std::filesystem::path& path,
                                     const nlohmann::ordered_json& doc);

// The platform's text line ending: CR LF on Windows.
extern const char* const texteol;

// Puts text in place of the file at path so that the file is, at every moment,
// either the old content whole or the new content whole: a temporary file in
// the same folder, flushed to disk, then renamed over the old one. Returns what
// went wrong, or nothing; on failure the old file is untouched.
std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text);
