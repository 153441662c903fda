#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The reader's refusal: what was expected, and where (1-based line and column,
// the column counted in bytes).
struct JsonError : std::runtime_error {
    JsonError(const std::string& what, int line, int column);
    int line;
    int column;
};

// Reads one whole JSON document from UTF-8 text. Beyond standard JSON it takes
// NaN, Infinity and -Infinity as numbers with a fraction. A number without a
// point or an exponent is an integer and must fit 64 bits (signed); any other
// number is a double. A key that occurs twice gives one member, at the place
// of its first occurrence, with its last value. Only white space may follow
// the value. Nesting is limited (maxdepth), so no input can exhaust the stack.
// Throws JsonError.
nlohmann::ordered_json readjson(std::string_view text);

inline constexpr int maxdepth = 512;

// Writes doc the way the save file holds it: an indent of one space, ": " and
// "," as separators, pure ASCII with \u escapes, the shortest doubles that read
// back the same, and no line break after the final brace. Every line break is
// eol.
std::string writejson(const nlohmann::ordered_json& doc, std::string_view eol);

// Appends code point cp (below U+110000) to out in UTF-8; a surrogate, lone,
// in the plain 3-byte form, as the reader gives back an escaped one.
void appendutf8(std::string& out, std::uint32_t cp);
