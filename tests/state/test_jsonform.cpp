/*
 * Tests readjson and writejson against exact text, exact values and exact error places. One table
 * of input and output pairs drives the writer tests, the line-ending tests and the round trip, so
 * a case added there is checked in several ways. Documents are mostly compared with a strict
 * helper that looks at type, member order, the sign of zero and NaN, because a save has to come
 * back as it was. Malformed input must raise JsonError with a line, a column and a message, and
 * nesting is tried on both sides of maxdepth.
 */
#include "state/jsonform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using nlohmann::ordered_json;

namespace {

// Equality that also tells 1 from 1.0 and -0.0 from 0.0, and takes NaN as
// equal to itself; ordered_json's own == does none of that.
bool same(const ordered_json& a, const ordered_json& b) {
    // Signed, unsigned and floating numbers are separate types here, so a reader that stored 1 as
    // unsigned would not match an expected int 1.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case ordered_json::value_t::number_float: {
            double x = a.get<double>(), y = b.get<double>();
            if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
            // 0.0 == -0.0 is true for doubles, so only the sign bit tells them apart.
            return x == y && std::signbit(x) == std::signbit(y);
        }
        case ordered_json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto i = a.items().begin();
            auto j = b.items().begin();
            // Walks both objects in step, which makes member order count: {"a":1,"b":2} differs
            // from {"b":2,"a":1}. The size check above keeps j from running past its end.
            for (; i != a.items().end(); ++i, ++j) {
                if (i.key() != j.key() || !same(i.value(), j.value())) return false;
            }
            return true;
        }
        case ordered_json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t k = 0; k < a.size(); ++k) {
                if (!same(a[k], b[k])) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

// The cast matters where char is signed: there the byte 0xc3 is negative and would pass as less
// than 0x80. DEL (0x7f) counts as ASCII here, so only the expected texts show that it is escaped.
bool pureascii(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Replaces every occurrence from left to right. The search goes on behind the inserted text:
// "a\nb" becomes "a\r\nb" with the break found at 1, and the next search starts at 3. Starting
// again at 1 would find the same "\n" for ever. An empty from would also never end, so it must not
// be passed.
std::string replaceall(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// The depth counts copies of open, not levels: nested(2, "[", "", "]") gives "[[]]", but an open
// such as "[{\"k\":" adds two levels a copy.
std::string nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// The input may be in any accepted spelling; the output is the one exact form, with "\n" between
// lines, one space of indent a level and no line break at the end.
struct Written {
    const char* name;
    std::string input;
    std::string output;
};

// Other tests take entries 0 and 2 by index, so new cases belong behind them. Entry 2 must also
// keep raw line breaks out of its strings, since those tests swap every "\n" in its output for
// another line ending.
const std::vector<Written> writtenforms = {
    {"the save as the game writes it",
     R"({"playerdata":{"clicks":57,"cpc":0,"cps":0,"idlec":0,"time":12.25},)"
     R"("vuruze":{"tutorial":1,"tutorialparttwo":0}})",
     R"({
 "playerdata": {
  "clicks": 57,
  "cpc": 0,
  "cps": 0,
  "idlec": 0,
  "time": 12.25
 },
 "vuruze": {
  "tutorial": 1,
  "tutorialparttwo": 0
 }
})"},
    {"member order kept", R"({"zeta":1,"alpha":2,"mu":{"b":1,"a":2}})",
     R"({
 "zeta": 1,
 "alpha": 2,
 "mu": {
  "b": 1,
  "a": 2
 }
})"},
    {"every kind of value, nested",
     " \t\r\n{\"o\":{\"a\":[1,[],{},[true,{\"x\":null}]],\"e\":{}},\"arr\":[],"
     "\"t\":true,\"f\":false,\"n\":null,\"s\":\"text\"}\n ",
     R"({
 "o": {
  "a": [
   1,
   [],
   {},
   [
    true,
    {
     "x": null
    }
   ]
  ],
  "e": {}
 },
 "arr": [],
 "t": true,
 "f": false,
 "n": null,
 "s": "text"
})"},
    {"empty object", "{}", "{}"},
    {"empty array", " [ ] ", "[]"},
    {"a lone scalar", "\"x\"", "\"x\""},
    {"string escapes",
     "[\"a\\\"b\\\\c/d\\/e\",\"\\b\\f\\n\\r\\t\",\"\\u0001\\u001F\\u007f\x7f\",\" ~\"]",
     R"([
 "a\"b\\c/d/e",
 "\b\f\n\r\t",
 "\u0001\u001f\u007f\u007f",
 " ~"
])"},
    {"non-ASCII, raw and escaped",
     "[\"\xc3\xa9\",\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\",\"\\u00E9\\uD83D\\uDE00\","
     "\"\xef\xbf\xbf\","
     "\"\xf4\x8f\xbf\xbf\"]",
     R"([
 "\u00e9",
 "\u20ac",
 "\ud83d\ude00",
 "\u00e9\ud83d\ude00",
 "\uffff",
 "\udbff\udfff"
])"},
    {"keys are escaped like strings", "{\"k\\u00e9y\\n\\\"\":1,\"\xf0\x9f\x98\x80\":2}",
     R"({
 "k\u00e9y\n\"": 1,
 "\ud83d\ude00": 2
})"},
    {"lone surrogates written back as they were read",
     R"(["\ud800","\uDFFF x","\ud800\u0041","\udc00\ud800","\ud800\n"])",
     R"([
 "\ud800",
 "\udfff x",
 "\ud800A",
 "\udc00\ud800",
 "\ud800\n"
])"},
    {"numbers",
     "[12.50,1E3,1700000000.0,1700000000.5,1e16,25000000000000000.0,1.5e-05,-1.5E-5,0.0001,"
     "0.00001,9999999999999998.0,123456789012345.6,1234567890123456.0,-0.0,0.0,NaN,Infinity,"
     "-Infinity,-9223372036854775808,9223372036854775807,0.30000000000000004,1.2345e100,5e-324,"
     "1.7976931348623157e308,100,-7,0,-0,0.5,-2.25e2]",
     R"([
 12.5,
 1000.0,
 1700000000.0,
 1700000000.5,
 1e+16,
 2.5e+16,
 1.5e-05,
 -1.5e-05,
 0.0001,
 1e-05,
 9999999999999998.0,
 123456789012345.6,
 1234567890123456.0,
 -0.0,
 0.0,
 NaN,
 Infinity,
 -Infinity,
 -9223372036854775808,
 9223372036854775807,
 0.30000000000000004,
 1.2345e+100,
 5e-324,
 1.7976931348623157e+308,
 100,
 -7,
 0,
 0,
 0.5,
 -225.0
])"},
    {"a repeated key: first place, last value", R"({"a":1,"b":2,"a":{"c":3},"b":4,"d":5})",
     R"({
 "a": {
  "c": 3
 },
 "b": 4,
 "d": 5
})"},
};

// Each input passes through the reader first, so a failure may lie on either side. The numbers
// case pins where the notation changes: 0.0001 stays plain but 0.00001 becomes 1e-05, and
// 9999999999999998.0 stays plain but 1e16 becomes 1e+16. A float keeps a ".0" or an exponent, so
// that it is read back as a float: 1E3 becomes 1000.0.
TEST(JsonWrite, WritesTheExactForm) {
    for (const auto& c : writtenforms) {
        SCOPED_TRACE(c.name);
        std::string out = writejson(readjson(c.input), "\n");
        EXPECT_EQ(out, c.output);
        EXPECT_TRUE(pureascii(out));
        EXPECT_NE(out.back(), '\n');
    }
}

// Skips the reader, and so reaches values that it refuses to produce, such as an integer above the
// signed 64-bit maximum or a string that is not UTF-8.
TEST(JsonWrite, WritesValuesMadeInCode) {
    struct Case {
        ordered_json doc;
        std::string output;
    };
    const Case cases[] = {
        // Arithmetic, not the reader, produced this double.
        {0.1 + 0.2, "0.30000000000000004"},
        {1700000000.0, "1700000000.0"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1e-5, "-1e-05"},
        // A bad byte, which only a bug can put in, still leaves a readable save.
        {std::string("a\xff"
                     "b\xc3"),
         "\"a\\ufffdb\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(writejson(c.doc, "\n"), c.output);
    }
}

// The expected text is derived from the "\n" form, so the two may differ in nothing but the line
// breaks. Between them the two cases have breaks after opening brackets, after commas and before
// closing brackets, at several depths.
TEST(JsonWrite, EveryLineBreakIsTheGivenOne) {
    const auto& example = writtenforms[0];
    const auto& kinds = writtenforms[2];
    for (const auto* c : {&example, &kinds}) {
        SCOPED_TRACE(c->name);
        std::string out = writejson(readjson(c->input), "\r\n");
        EXPECT_EQ(out, replaceall(c->output, "\n", "\r\n"));
        EXPECT_NE(out.back(), '\n');
    }
    // A line break inside a string stays an escape.
    EXPECT_EQ(writejson(ordered_json::array({"a\nb"}), "\r\n"), "[\r\n \"a\\nb\"\r\n]");
}

TEST(JsonRead, AcceptsAnyLineEnding) {
    const std::string lf = writtenforms[2].output;
    const ordered_json expected = readjson(lf);
    for (const char* eol : {"\r\n", "\r"}) {
        // For "\r" the index 1 is the terminating zero, which is within the literal, so the test
        // picks "CR".
        SCOPED_TRACE(eol[1] ? "CR LF" : "CR");
        EXPECT_TRUE(same(readjson(replaceall(lf, "\n", eol)), expected));
    }
}

TEST(JsonRead, ReadsValues) {
    struct Case {
        std::string text;
        ordered_json expected;
    };
    const Case cases[] = {
        {"12.50", 12.5},
        {"1E3", 1000.0},
        {"1e+2", 100.0},
        {"-0", std::int64_t{0}},
        {"-0.0", -0.0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        // Too small for a double: zero, keeping the sign.
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"123456789e-340", 0.0},
        {"-0.000001e-320", -0.0},
        {"0.000001e310", 1e304},
        {"0e999999999999999999999", 0.0},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\ud800")", "\xed\xa0\x80"},
        {R"("\ude00\ud83d")", "\xed\xb8\x80\xed\xa0\xbd"},
        {R"("\ud83d\u0041")",
         "\xed\xa0\xbd"
         "A"},
        {R"("\/\"\\\b\f\n\r\t")", "/\"\\\b\f\n\r\t"},
        {"\"\xf0\x9f\x98\x80\x7f\"", "\xf0\x9f\x98\x80\x7f"},
        {R"("\u0000")", std::string(1, '\0')},
        {" \t\r\n true \r\n", true},
        {R"({"a":1,"a":2})", ordered_json::object({{"a", 2}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ordered_json doc = readjson(c.text);
        EXPECT_TRUE(same(doc, c.expected)) << writejson(doc, "\n");
    }
}

TEST(JsonRead, ARepeatedKeyKeepsItsFirstPlaceAndTakesItsLastValue) {
    // Objects small and large, each with repeats of its first, middle and
    // last keys, and of a key whose value is an object with repeats of its
    // own; the reference is the document's own [], member by member.
    for (const int n : {2, 15, 16, 17, 40, 5000}) {
        SCOPED_TRACE(testing::Message() << n << " keys");
        std::vector<std::pair<std::string, ordered_json>> members;
        for (int i = 0; i < n; ++i) members.emplace_back("k" + std::to_string(i), i);
        const ordered_json inner = readjson(R"({"b": 1, "a": 2, "b": 3})");
        // With 16 keys this repeats k15, k0, k8, k0 and k15, with values 1015, 1000, 1008, 1000
        // and 1015. The smallest n is 2, so the k1 repeated next is always a key already there.
        for (const int i : {n - 1, 0, n / 2, 0, n - 1})
            members.emplace_back("k" + std::to_string(i), 1000 + i);
        members.emplace_back("k1", inner);
        members.emplace_back("new", true);
        // Comes last so that k0 must end as -1 after its earlier repeats, yet still stand first.
        members.emplace_back("k0", -1);

        std::string text = "{";
        ordered_json expected = ordered_json::object();
        for (const auto& [key, value] : members) {
            // A size of 1 means that only the opening brace is there, so the first member gets no
            // comma. The keys are plain letters and digits and need no escaping.
            text += (text.size() > 1 ? ", \"" : "\"") + key + "\": " + writejson(value, "\n");
            // Overwrites a known key where it stands and appends a new one, which is the rule that
            // the reader has to match.
            expected[key] = value;
        }
        text += "}";
        const ordered_json doc = readjson(text);
        EXPECT_TRUE(same(doc, expected)) << writejson(doc, "\n").substr(0, 400);
        // All the repeats fold into the n original keys; only "new" adds a member.
        EXPECT_EQ(doc.size(), static_cast<std::size_t>(n + 1));
        EXPECT_EQ(doc.begin().key(), "k0");
        // The document is const, and [] on a const document may only be used with a key that is
        // present.
        EXPECT_EQ(doc["k0"], -1);
        EXPECT_TRUE(same(doc["k1"], ordered_json::object({{"b", 3}, {"a", 2}})));
    }
}

// The innermost container counts as a level too. The mixed text opens two containers a copy, hence
// half the count. Writing and reading again shows that a document at the limit can still be loaded
// once saved.
TEST(JsonRead, AcceptsNestingUpToTheLimit) {
    for (const auto& text : {nested(maxdepth, "[", "", "]"), nested(maxdepth, "{\"a\":", "1", "}"),
                             nested(maxdepth / 2, "[{\"k\":", "0", "}]")}) {
        ordered_json doc = readjson(text);
        EXPECT_TRUE(same(readjson(writejson(doc, "\n")), doc));
    }
}

TEST(JsonRead, RefusesWithThePlace) {
    struct Case {
        std::string text;
        int line;
        int column;
        const char* says;
    };
    // The cases hold bare pointers into these strings, so the strings must be made before the
    // table and outlive it.
    const std::string eof = "unexpected end of file";
    const std::string utf8 = "invalid UTF-8";
    const std::string range = "out of range";
    const std::string large = "too large";
    // Lines and columns start at 1. Truncated text is reported one past its last byte, so "{"
    // gives column 2. A number out of range or a wrong word is reported at its start, a bad escape
    // at the character after the backslash, and bad UTF-8 at the first byte that cannot stand
    // there: after 0xe0 the byte 0x80 is wrong, hence column 3. Texts with a zero byte are given a
    // length, as they would otherwise end at it. In the nested objects each level takes 5 bytes,
    // which puts the brace too many at 5 * maxdepth + 1.
    const Case cases[] = {
        // Truncated.
        {"", 1, 1, eof.c_str()},
        {"  \n ", 2, 2, eof.c_str()},
        {"{", 1, 2, eof.c_str()},
        {R"({"a":)", 1, 6, eof.c_str()},
        {R"({"a":1)", 1, 7, eof.c_str()},
        {R"({"a)", 1, 4, eof.c_str()},
        {"[1,2", 1, 5, eof.c_str()},
        {R"(["ab\)", 1, 6, eof.c_str()},
        {R"(["\u12)", 1, 7, eof.c_str()},
        {"tru", 1, 4, eof.c_str()},
        {"-", 1, 2, eof.c_str()},
        {"1.", 1, 3, eof.c_str()},
        {"1e", 1, 3, eof.c_str()},
        {"\"\xe2\x82", 1, 4, eof.c_str()},
        // Structure.
        {R"({"a":1,})", 1, 8, "member name"},
        {"[1,]", 1, 4, "expected a value"},
        {"[,1]", 1, 2, "expected a value"},
        {"{a:1}", 1, 2, "member name"},
        {"{'a':1}", 1, 2, "member name"},
        {"'a'", 1, 1, "expected a value"},
        {R"({"a" 1})", 1, 6, "':'"},
        {R"({"a":1 "b":2})", 1, 8, "',' or '}'"},
        {"[1 2]", 1, 4, "',' or ']'"},
        {"[1}", 1, 3, "',' or ']'"},
        {"{} x", 1, 4, "text after the document"},
        {"1 2", 1, 3, "text after the document"},
        {std::string("[1]\0", 4), 1, 4, "text after the document"},
        {std::string("[\0]", 3), 1, 2, "expected a value"},
        {"\xef\xbb\xbf{}", 1, 1, "expected a value"},
        // Numbers.
        {"01", 1, 2, "leading zero"},
        {"[-012]", 1, 4, "leading zero"},
        {"+1", 1, 1, "expected a value"},
        {".5", 1, 1, "expected a value"},
        {"[1.]", 1, 4, "decimal point"},
        {"[1.e5]", 1, 4, "decimal point"},
        {"[1e+]", 1, 5, "exponent"},
        {"[-]", 1, 3, "digit"},
        {"- 1", 1, 2, "digit"},
        {"0x10", 1, 2, "text after the document"},
        {"9223372036854775808", 1, 1, range.c_str()},
        {"[1, -9223372036854775809]", 1, 5, range.c_str()},
        {"99999999999999999999999", 1, 1, range.c_str()},
        {"1e400", 1, 1, large.c_str()},
        {"[-1e400]", 1, 2, large.c_str()},
        {"1000000e303", 1, 1, large.c_str()},
        {"0.000000000000000000000000001e336", 1, 1, large.c_str()},
        // Words.
        {"nan", 1, 1, "word"},
        {"True", 1, 1, "word"},
        {"infinity", 1, 1, "word"},
        {"undefined", 1, 1, "word"},
        {"[tru]", 1, 2, "word"},
        {"truefalse", 1, 1, "word"},
        {"-NaN", 1, 2, "number"},
        {"-true", 1, 2, "number"},
        // Strings.
        {"\"a\tb\"", 1, 3, "control character"},
        {"\"a\nb\"", 1, 3, "control character"},
        {std::string("\"a\0\"", 4), 1, 3, "control character"},
        {R"("\x")", 1, 3, "escape"},
        {R"("\U0041")", 1, 3, "escape"},
        {R"("\'")", 1, 3, "escape"},
        {R"("\u12G4")", 1, 6, "hex"},
        {R"("\u12")", 1, 6, "hex"},
        {"\"\xff\"", 1, 2, utf8.c_str()},
        {"\"\x80\"", 1, 2, utf8.c_str()},
        {"\"\xc0\xaf\"", 1, 2, utf8.c_str()},
        {"\"\xe0\x80\xaf\"", 1, 3, utf8.c_str()},
        {"\"\xf0\x8f\xbf\xbf\"", 1, 3, utf8.c_str()},
        {"\"\xed\xa0\x80\"", 1, 3, utf8.c_str()},
        {"\"\xf4\x90\x80\x80\"", 1, 3, utf8.c_str()},
        {"\"\xf5\x80\x80\x80\"", 1, 2, utf8.c_str()},
        {"\"\xc3\"", 1, 3, utf8.c_str()},
        {"\"\xe2\x82"
         "a\"",
         1, 4, utf8.c_str()},
        {"\xc3\xa9", 1, 1, "expected a value"},
        // Columns count bytes; CR LF, LF and CR each end one line.
        {"\"\xc3\xa9\" x", 1, 6, "text after the document"},
        {"{\r\n\"a\" 1}", 2, 5, "':'"},
        {"[\r\r1 x]", 3, 3, "',' or ']'"},
        {"[\n\r\n1,\r]", 4, 1, "expected a value"},
        {"[\n\n\n  1,\r\n\r\n  tru", 6, 6, eof.c_str()},
        // Nesting one level too deep, and far too deep.
        {nested(maxdepth + 1, "[", "", "]"), 1, maxdepth + 1, "nesting"},
        {nested(maxdepth + 1, "{\"a\":", "1", "}"), 1, 5 * maxdepth + 1, "nesting"},
        {std::string(1'000'000, '['), 1, maxdepth + 1, "nesting"},
    };
    for (const auto& c : cases) {
        // Keeps the million brackets out of the failure output.
        SCOPED_TRACE(c.text.size() < 80 ? c.text : c.text.substr(0, 20) + "...");
        try {
            readjson(c.text);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.column, c.column);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(JsonRead, MessageIsTheMessageAlone) {
    try {
        readjson("{}\n\n  ,");
        ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
        EXPECT_STREQ(e.what(), "text after the document");
        EXPECT_EQ(e.line, 3);
        EXPECT_EQ(e.column, 3);
    }
}

// The first text is not compared with the input, which may be spelled differently (12.50 comes out
// as 12.5). Instead the document must survive, and writing it a second time must give the same
// bytes.
TEST(JsonRoundTrip, ReadingWhatWasWrittenGivesTheSameDocument) {
    std::vector<std::string> texts;
    for (const auto& c : writtenforms) texts.push_back(c.input);
    // The first two escapes join into one character, which the writer has to split again, and a
    // lone high surrogate follows directly.
    texts.push_back("\"\\ud800\\udc00\\udbff\"");
    // Both numbers are read as zeros that differ only in sign, and the string begins with a zero
    // byte that must not cut it short.
    texts.push_back("[1e-400,-1e-400,\"\\u0000\\u001f\"]");
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const ordered_json doc = readjson(text);
        for (const char* eol : {"\n", "\r\n"}) {
            const std::string once = writejson(doc, eol);
            const ordered_json back = readjson(once);
            EXPECT_TRUE(same(back, doc)) << once;
            EXPECT_EQ(writejson(back, eol), once);
        }
    }
}

}  // namespace
