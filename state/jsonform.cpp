#include "state/jsonform.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

using nlohmann::ordered_json;

// The message goes to runtime_error unchanged, so what() does not hold the position; that is only
// in line and column. Reader::fail counts both from 1, the column in bytes.
JsonError::JsonError(const std::string& message, int atline, int atcolumn)
    : std::runtime_error(message), line(atline), column(atcolumn) {}

// Surrogates get the plain 3-byte form too, so a lone one survives the trip
// through the document and back out as the same escape.
void appendutf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 0xE9 goes this way: its top bits are 3, giving C3, and its low six bits are 0x29, giving
        // A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // 0xD800 becomes ED A0 80 here, a form utf8lead() only admits with allowsurrogates set.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // The largest value escape() can build from a surrogate pair is 0x10FFFF, which gives F4
        // 8F BF BF, so four bytes are enough.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Plain comparisons do not depend on the locale, and they take a char with a negative value, as
// UTF-8 bytes have where char is signed, without a cast.
bool isdecimal(char c) { return c >= '0' && c <= '9'; }

bool isasciiletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives 0 to 15 for a hex digit of either case, and -1 for other characters; hex4() and the error
// scan in escape() rely on the -1.
int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The range the byte after a UTF-8 lead byte may take (later ones are always
// 80..BF), and how many continuation bytes follow; 0 for a byte that cannot
// start a sequence. Narrowing the second byte is what rules out overlong
// forms, code points past U+10FFFF and, unless allowsurrogates, raw
// surrogates.
struct Lead {
    // When this is 0 the other two fields mean nothing, so callers test it first.
    int continuations;
    unsigned char low;
    unsigned char high;
};

Lead utf8lead(unsigned char b, bool allowsurrogates) {
    // C0 and C1 are left out, as they could only start overlong forms of code points below 0x80.
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    // ED followed by A0..BF would be D800..DFFF. This test has to stand before the general E1..EF
    // line, which ED falls through to when surrogates are allowed.
    if (b == 0xED && !allowsurrogates) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    // F4 90 would already be 0x110000, one past the last code point.
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// The UTF-8 sequence at s[i] (s[i] is no ASCII byte): its length and the code
// point it spells; or, where it is not UTF-8, length 0 and the place of the
// first byte that is wrong, s.size() where the end cuts it off. Raw surrogates
// only if allowsurrogates.
struct Sequence {
    std::size_t length;
    std::uint32_t cp;
    std::size_t bad;
};

Sequence utf8at(std::string_view s, std::size_t i, bool allowsurrogates) {
    const auto b = static_cast<unsigned char>(s[i]);
    const Lead lead = utf8lead(b, allowsurrogates);
    if (lead.continuations == 0) return {0, 0, i};
    const auto n = static_cast<std::size_t>(lead.continuations);
    std::uint32_t cp = b & (0x3Fu >> n);
    for (std::size_t k = 1; k <= n; ++k) {
        if (i + k >= s.size()) return {0, 0, s.size()};
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? lead.low : 0x80) || c > (k == 1 ? lead.high : 0xBF)) return {0, 0, i + k};
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return {n + 1, cp, 0};
}

// An object's members as the list in their order that the document keeps them
// in (its [] takes a key, not a place).
using Members = ordered_json::object_t::Container;

// Where each key of one object sits among its members while the object is
// read: a plain search while it is small, as every object of a save is, and a
// hash table once it is not.
class MemberPlaces {
public:
    // The place of key among members; members.size() for a new key, which the
    // caller then appends.
    std::size_t find(const Members& members, const std::string& key) {
        // Must be given the same, only growing members on each call, since the table is built once
        // and never compared with the list again.
        if (members.size() < smallobject) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == key) return i;
            }
            return members.size();
        }
        if (places_.empty()) {
            // Runs once, when the object has reached smallobject members. The keys are distinct by
            // then, because a repeated one is never appended.
            for (std::size_t i = 0; i < members.size(); ++i) places_.emplace(members[i].first, i);
        }
        // A new key is entered at the place it is about to get: with 16 members it is noted at 16,
        // which is also what is returned. The caller must therefore append it before the next
        // call, or the later places would be wrong.
        return places_.try_emplace(key, members.size()).first->second;
    }

private:
    static constexpr std::size_t smallobject = 16;
    std::unordered_map<std::string, std::size_t> places_;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    // Only white space may follow the one value. Empty text fails inside value() as an unexpected
    // end.
    ordered_json document() {
        ordered_json doc = value(0);
        skipspace();
        if (pos < text.size()) fail("text after the document", pos);
        return doc;
    }

private:
    std::string_view text;
    std::size_t pos = 0;

    [[noreturn]] void fail(const char* message, std::size_t at) const {
        // Line and column are only worked out here: the reader itself never
        // needs them.
        long long line = 1;
        std::size_t linestart = 0;
        for (std::size_t i = 0; i < at && i < text.size(); ++i) {
            if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') {
                linestart = i + 1;  // the second half of a CR LF pair
            } else if (text[i] == '\n' || text[i] == '\r') {
                ++line;
                linestart = i + 1;
            }
        }
        throw JsonError(message, static_cast<int>(line), static_cast<int>(at - linestart + 1));
    }

    // The position told is one past the last byte.
    [[noreturn]] void failend() const { fail("unexpected end of file", text.size()); }

    // Fails at the current byte, or at the end when there is none: a
    // truncated file is the likelier story then.
    [[noreturn]] void failhere(const char* message) const {
        if (pos >= text.size()) failend();
        fail(message, pos);
    }

    bool atend() const { return pos >= text.size(); }
    // The '\0' at the end matches none of the characters callers look for, so they need no end
    // test of their own. A real NUL byte looks the same here; failhere() tells the two apart by
    // pos.
    char peek() const { return atend() ? '\0' : text[pos]; }

    void skipspace() {
        while (!atend()) {
            char c = text[pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos;
        }
    }

    // depth is the number of objects and arrays around this value. Each branch returns or throws,
    // and failhere() never returns, so nothing follows it.
    ordered_json value(int depth) {
        skipspace();
        if (atend()) failend();
        char c = text[pos];
        if (c == '{') return object(depth + 1);
        if (c == '[') return array(depth + 1);
        if (c == '"') return ordered_json(string());
        if (c == '-' || isdecimal(c)) return number();
        if (isasciiletter(c)) return word();
        failhere("expected a value");
    }

    // Each level of nesting is a level of recursion, so without a limit a long run of opening
    // brackets could exhaust the stack. Exactly maxdepth levels are still accepted, and pos is
    // still on the bracket when this fails.
    void checkdepth(int depth) const {
        if (depth > maxdepth) fail("nesting too deep", pos);
    }

    ordered_json object(int depth) {
        checkdepth(depth);
        ++pos;  // {
        ordered_json obj = ordered_json::object();
        skipspace();
        // The empty object is dealt with before the loop, which insists on a member each time
        // round; that is why a comma right before the closing brace is refused.
        if (peek() == '}') {
            ++pos;
            return obj;
        }
        // The members are appended here directly: the object's own [] looks
        // for the key among all the members before it, so n members would
        // take n * n steps.
        Members& members = obj.get_ref<ordered_json::object_t&>();
        MemberPlaces places;
        for (;;) {
            skipspace();
            if (peek() != '"') failhere("expected a string as the member name");
            std::string key = string();
            skipspace();
            if (peek() != ':') failhere("expected ':' after the member name");
            ++pos;
            // A repeated key keeps its first place and takes the last value.
            const std::size_t at = places.find(members, key);
            if (at < members.size()) {
                // {"a":1,"b":2,"a":3} ends up as a = 3, then b = 2. Reading the value cannot shift
                // the place found, because nested objects fill their own lists.
                members[at].second = value(depth);
            } else {
                // This lands at the index find() has just noted for the key, since nothing else is
                // appended in between.
                members.emplace_back(std::move(key), value(depth));
            }
            skipspace();
            if (peek() == ',') {
                ++pos;
            } else if (peek() == '}') {
                ++pos;
                return obj;
            } else {
                failhere("expected ',' or '}' after an object member");
            }
        }
    }

    ordered_json array(int depth) {
        checkdepth(depth);
        ++pos;  // [
        ordered_json arr = ordered_json::array();
        skipspace();
        if (peek() == ']') {
            ++pos;
            return arr;
        }
        // As with objects, a comma must be followed by another element: in [1,] value() meets the
        // bracket and fails.
        for (;;) {
            arr.push_back(value(depth));
            skipspace();
            if (peek() == ',') {
                ++pos;
            } else if (peek() == ']') {
                ++pos;
                return arr;
            } else {
                failhere("expected ',' or ']' after an array element");
            }
        }
    }

    // true, false, null and the three words for doubles that JSON lacks.
    ordered_json word() {
        // Takes the whole run of letters, so nullx is one unknown word and not null with something
        // after it. Both callers have seen a letter first, so the word is never empty.
        std::size_t start = pos;
        while (!atend() && isasciiletter(text[pos])) ++pos;
        std::string_view w = text.substr(start, pos - start);
        if (w == "true") return true;
        if (w == "false") return false;
        if (w == "null") return nullptr;
        if (w == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (w == "Infinity") return std::numeric_limits<double>::infinity();
        // A word cut short by the end of the text, such as tru, is told as an unexpected end; the
        // same letters followed by a comma are told as a wrong word.
        for (std::string_view known : {"true", "false", "null", "NaN", "Infinity"}) {
            if (atend() && known.starts_with(w)) failend();
        }
        fail("expected a value, not this word", start);
    }

    void digits() {
        while (!atend() && isdecimal(text[pos])) ++pos;
    }

    // The grammar is checked by hand before any conversion, because from_chars also accepts forms
    // that JSON does not, such as 01 and "1.".
    ordered_json number() {
        const std::size_t start = pos;
        if (peek() == '-') {
            ++pos;
            if (isasciiletter(peek())) {
                std::size_t wordstart = pos;
                ordered_json w = word();
                // Of the words only Infinity may follow a minus, so -NaN and -true are refused.
                // The type is tested first because get<double>() throws on a boolean or null.
                if (!w.is_number_float() || !std::isinf(w.get<double>())) {
                    fail("expected a number after '-'", wordstart);
                }
                return -std::numeric_limits<double>::infinity();
            }
        }
        if (peek() == '0') {
            ++pos;
            if (isdecimal(peek())) fail("leading zeros are not allowed", pos);
        } else if (isdecimal(peek())) {
            digits();
        } else {
            failhere("expected a digit after '-'");
        }
        // The form decides the type, not the value: 1e3 is a double, and comes back out as 1000.0.
        bool isdouble = false;
        if (peek() == '.') {
            isdouble = true;
            ++pos;
            if (!isdecimal(peek())) failhere("expected a digit after the decimal point");
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            isdouble = true;
            ++pos;
            if (peek() == '+' || peek() == '-') ++pos;
            if (!isdecimal(peek())) failhere("expected a digit in the exponent");
            digits();
        }
        const char* first = text.data() + start;
        const char* last = text.data() + pos;
        // Whole numbers are never turned into doubles, which would round them silently:
        // 9223372036854775807 is accepted, and one more is an error.
        if (!isdouble) {
            std::int64_t n = 0;
            auto [ptr, ec] = std::from_chars(first, last, n);
            if (ec != std::errc() || ptr != last) {
                fail("integer out of range (it must fit 64 bits)", start);
            }
            return n;
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(first, last, d);
        // from_chars gives this same code for too large and too small and leaves d alone, so
        // magnitude() has to decide. 1e400 gives 400 and fails; -1e-400 gives -400 and is read as
        // -0.0, keeping its sign.
        if (ec == std::errc::result_out_of_range) {
            if (magnitude(text.substr(start, pos - start)) > 0) {
                fail("number too large for a double", start);
            }
            d = text[start] == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != last || std::isinf(d)) {
            // Not every library reports overflow as out of range.
            fail("number too large for a double", start);
        }
        return d;
    }

    // Roughly the decimal exponent of a number's leading digit: enough to
    // tell whether a number that does not fit a double is too large or too
    // small, as those lie hundreds of powers of ten apart.
    static long long magnitude(std::string_view num) {
        // In 123.4e5 the leading 1 has two integer digits after it, so lead is 2 and the result 7.
        // In 0.0012e3 it stands at the third place after the point, so lead is -3 and the result
        // 0.
        std::size_t i = num.starts_with('-') ? 1 : 0;
        long long lead = 0;
        bool found = false;
        long long intdigits = 0;
        for (; i < num.size() && isdecimal(num[i]); ++i) {
            if (!found && num[i] != '0') {
                found = true;
                lead = -intdigits;
            }
            ++intdigits;
        }
        if (found) lead += intdigits - 1;
        if (i < num.size() && num[i] == '.') {
            long long place = 0;
            for (++i; i < num.size() && isdecimal(num[i]); ++i) {
                --place;
                if (!found && num[i] != '0') {
                    found = true;
                    lead = place;
                }
            }
        }
        long long exponent = 0;
        if (i < num.size() && (num[i] == 'e' || num[i] == 'E')) {
            ++i;
            // There is a byte to look at here because number() has already required a digit in the
            // exponent.
            bool negative = num[i] == '-';
            if (num[i] == '+' || num[i] == '-') ++i;
            for (; i < num.size(); ++i) {
                // Clamped: an absurd exponent must not overflow the count.
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (num[i] - '0');
            }
            if (negative) exponent = -exponent;
        }
        return lead + exponent;
    }

    // The value of the four hex digits at text[at], or -1.
    int hex4(std::size_t at) const {
        // Too few bytes left counts as no number. pos is not moved, so the caller decides what to
        // consume or where to point.
        if (at + 4 > text.size()) return -1;
        int v = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            int h = hexvalue(text[i]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        return v;
    }

    // Returns the decoded text as UTF-8 without the quotes.
    std::string string() {
        ++pos;  // "
        std::string out;
        for (;;) {
            if (atend()) failend();
            // The cast to unsigned makes bytes from 0x80 up large; as negative chars they would
            // pass for control characters below.
            const auto b = static_cast<unsigned char>(text[pos]);
            if (b == '"') {
                ++pos;
                return out;
            }
            if (b == '\\') {
                escape(out);
            } else if (b < 0x20) {
                fail("control character in a string (it must be escaped)", pos);
            } else if (b < 0x80) {
                out += static_cast<char>(b);
                ++pos;
            } else {
                utf8(out);
            }
        }
    }

    void utf8(std::string& out) {
        const Sequence sequence = utf8at(text, pos, false);
        if (sequence.length == 0) {
            if (sequence.bad == text.size()) failend();
            fail("invalid UTF-8", sequence.bad);
        }
        out.append(text.substr(pos, sequence.length));
        pos += sequence.length;
    }

    void escape(std::string& out) {
        ++pos;  // backslash
        if (atend()) failend();
        // The two-character escapes, and what each stands for.
        constexpr std::string_view escapes = "\"\\/bfnrt";
        constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
        const char c = text[pos];
        // The two strings run in step, so one index serves both: n is at 5 in escapes, and the
        // line feed is at 5 in meanings.
        if (std::size_t k = escapes.find(c); k != std::string_view::npos) {
            out += meanings[k];
            ++pos;
            return;
        }
        if (c != 'u') fail("invalid escape in a string", pos);
        ++pos;
        int cp = hex4(pos);
        if (cp < 0) {
            // Point at the first byte that is not a hex digit.
            while (!atend() && hexvalue(text[pos]) >= 0) ++pos;
            failhere("expected four hex digits after \\u");
        }
        pos += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && text.substr(pos, 2) == "\\u") {
            int low = hex4(pos + 2);
            // When the second escape is not a low surrogate, or hex4() gave -1, only the first is
            // consumed. The next one is then read on its own by string(), which also reports bad
            // digits there.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        appendutf8(out, static_cast<std::uint32_t>(cp));
    }
};

class Writer {
public:
    explicit Writer(std::string_view eol) : eol(eol) {}

    std::string out;

    // indent is the level of the line the value starts on; members go one deeper, and the closing
    // bracket returns to it.
    void value(const ordered_json& v, int indent) {
        switch (v.type()) {
            case ordered_json::value_t::object:
                object(v, indent);
                break;
            case ordered_json::value_t::array:
                array(v, indent);
                break;
            case ordered_json::value_t::string:
                string(v.get_ref<const std::string&>());
                break;
            case ordered_json::value_t::boolean:
                out += v.get<bool>() ? "true" : "false";
                break;
            case ordered_json::value_t::null:
                out += "null";
                break;
            case ordered_json::value_t::number_integer:
                integer(v.get<std::int64_t>());
                break;
            // The reader makes only signed integers, but the library keeps unsigned ones as a kind
            // of their own, and values above the signed range would come out wrong if fetched as
            // int64_t.
            case ordered_json::value_t::number_unsigned:
                integer(v.get<std::uint64_t>());
                break;
            case ordered_json::value_t::number_float:
                number(v.get<double>());
                break;
            default:
                // Binary and discarded values end here.
                throw std::invalid_argument("writejson: a value with no JSON form");
        }
    }

private:
    std::string_view eol;

    // One space per level.
    void newline(int indent) {
        out += eol;
        out.append(static_cast<std::size_t>(indent), ' ');
    }

    void object(const ordered_json& v, int indent) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        // The comma goes before each member but the first, so none is left behind the last.
        for (const auto& [key, member] : v.items()) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            string(key);
            out += ": ";
            value(member, indent + 1);
        }
        newline(indent);
        out += '}';
    }

    void array(const ordered_json& v, int indent) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            value(element, indent + 1);
        }
        newline(indent);
        out += ']';
    }

    template <typename Int>
    void integer(Int n) {
        // The longest 64-bit integers, signed or unsigned, take 20 characters, so the conversion
        // cannot run out of room and ec needs no check.
        char buf[24];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n);
        out.append(buf, ptr);
    }

    // Decimal exponents from -4 to 15 are written out plainly, others in exponent form: 1e15
    // becomes 1000000000000000.0, while 1e16 stays 1e+16.
    void number(double d) {
        if (std::isnan(d)) {
            out += "NaN";
            return;
        }
        if (std::isinf(d)) {
            out += d < 0 ? "-Infinity" : "Infinity";
            return;
        }
        // Shortest digits that read back the same, as d.ddde±XX.
        char buf[40];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string_view sci(buf, static_cast<std::size_t>(end - buf));
        const std::size_t epos = sci.find('e');
        int exponent = 0;
        // from_chars does not accept a leading plus, so that sign is skipped; a minus is left for
        // it to read.
        std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), end, exponent);
        if (d != 0 && (exponent >= 16 || exponent < -4)) {
            out += sci;  // already the wanted exponent form
            return;
        }
        std::string_view mantissa = sci.substr(0, epos);
        // The sign is taken from the text and not by comparing d with 0, which would lose it for
        // -0.0.
        if (mantissa.starts_with('-')) {
            out += '-';
            mantissa.remove_prefix(1);
        }
        std::string digits;
        for (char c : mantissa) {
            if (c != '.') digits += c;
        }
        const auto count = static_cast<int>(digits.size());
        if (exponent < 0) {
            out += "0.";
            // 0.00012 arrives as 1.2e-04: three zeros, then the digits 12.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            out += digits;
            // 1500 arrives as 1.5e+03: the digits 15, two zeros to fill, then .0, without which it
            // would be read back as an integer.
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            // 12.5 arrives as 1.25e+01, so the point goes after two of the digits 125. At least
            // one digit is left for behind it, as count is larger than exponent + 1 here.
            const auto point = static_cast<std::size_t>(exponent + 1);
            out.append(digits, 0, point);
            out += '.';
            out.append(digits, point);
        }
    }

    void escapeunit(std::uint32_t unit) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
    }

    void string(const std::string& s) {
        out += '"';
        std::size_t i = 0;
        while (i < s.size()) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b < 0x80) {
                ++i;
                switch (b) {
                    case '"':
                        out += "\\\"";
                        break;
                    case '\\':
                        out += "\\\\";
                        break;
                    case '\b':
                        out += "\\b";
                        break;
                    case '\f':
                        out += "\\f";
                        break;
                    case '\n':
                        out += "\\n";
                        break;
                    case '\r':
                        out += "\\r";
                        break;
                    case '\t':
                        out += "\\t";
                        break;
                    default:
                        if (b < 0x20 || b == 0x7F) {
                            escapeunit(b);
                        } else {
                            out += static_cast<char>(b);
                        }
                }
                continue;
            }
            const Sequence sequence = utf8at(s, i, true);
            if (sequence.length == 0) {
                // Not UTF-8: only a program bug can put this in a document,
                // and writing the save must not fail over it.
                escapeunit(0xFFFD);
                ++i;
                continue;
            }
            i += sequence.length;
            const std::uint32_t cp = sequence.cp;
            if (cp >= 0x10000) {
                escapeunit(0xD800 + ((cp - 0x10000) >> 10));
                escapeunit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                escapeunit(cp);
            }
        }
        out += '"';
    }
};

}  // namespace

// The document owns its strings, so text need only last for this call.
ordered_json readjson(std::string_view text) { return Reader(text).document(); }

// Nothing follows the last bracket: a caller who wants a final line end adds it.
std::string writejson(const ordered_json& doc, std::string_view eol) {
    Writer w(eol);
    w.value(doc, 0);
    // out is a member, not a local variable, so without the move the whole text would be copied.
    return std::move(w.out);
}
