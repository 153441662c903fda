// The save file's reader and writer under libFuzzer: nothing may crash or hit
// undefined behaviour, and a document that was read once must come back the
// same after it is written and read again.
#include "state/jsonform.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using json = nlohmann::ordered_json;

// Equality that also holds for NaN, and tells 0.0 from -0.0 and an integer
// from a number with a fraction: what the save file must keep.
bool same(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto i = a.begin(), j = b.begin();
            for (; i != a.end(); ++i, ++j)
                if (i.key() != j.key() || !same(*i, *j)) return false;
            return true;
        }
        case json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t k = 0; k < a.size(); ++k)
                if (!same(a[k], b[k])) return false;
            return true;
        }
        case json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
            return x == y && std::signbit(x) == std::signbit(y);
        }
        default:
            return a == b;
    }
}

[[noreturn]] void fault(const char* what, const std::string& written) {
    std::fprintf(stderr, "%s\n--- written ---\n%s\n---\n", what, written.c_str());
    std::abort();
}

// Written with either line ending, read back: the same document, and writing
// that gives the same text again.
void roundtrip(const json& doc) {
    for (const char* eol : {"\n", "\r\n"}) {
        const std::string written = writejson(doc, eol);
        json again;
        try {
            again = readjson(written);
        } catch (const JsonError& e) {
            fault(e.what(), written);
        }
        if (!same(doc, again)) fault("read back as another document", written);
        if (writejson(again, eol) != written) fault("written again as other text", written);
    }
}

// Any code point below U+110000, lone surrogates included: the writer escapes
// them and the reader gives the same bytes back. Not a high surrogate followed
// by a low one: the reader joins such a pair into the one character it
// stands for, and a save read from disk never holds the two halves apart.
std::string anytext(FuzzedDataProvider& in) {
    std::string s;
    bool afterhigh = false;
    const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t k = 0; k < n; ++k) {
        const auto cp = in.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF);
        const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
        if (afterhigh && low) continue;
        afterhigh = cp >= 0xD800 && cp <= 0xDBFF;
        appendutf8(s, cp);
    }
    return s;
}

// A document made from the bytes directly, to reach every double and every
// 64-bit integer, which text seldom spells out.
json built(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 8 ? 6 : 4)) {
        case 0:
            return in.ConsumeIntegral<std::int64_t>();
        case 1: {
            const auto bits = in.ConsumeIntegral<std::uint64_t>();
            double d;
            static_assert(sizeof d == sizeof bits);
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 2:
            return anytext(in);
        case 3:
            return in.ConsumeBool();
        case 4:
            return nullptr;
        case 5: {
            json a = json::array();
            const auto n = in.ConsumeIntegralInRange<int>(0, 4);
            for (int k = 0; k < n; ++k) a.push_back(built(in, depth + 1));
            return a;
        }
        default: {
            json o = json::object();
            // Near the top, more members than the reader searches one by one.
            const auto n = in.ConsumeIntegralInRange<int>(0, depth < 2 ? 24 : 4);
            // A repeated key keeps its first place: the document holds it once.
            for (int k = 0; k < n; ++k) o[anytext(in)] = built(in, depth + 1);
            return o;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The bytes as a save file's text: refused with an error, or accepted and
    // kept through a round trip.
    try {
        roundtrip(readjson(text));
    } catch (const JsonError&) {
    }
    // The same bytes as the makings of a document.
    FuzzedDataProvider in(data, size);
    roundtrip(built(in, 0));
    return 0;
}
