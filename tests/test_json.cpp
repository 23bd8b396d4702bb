/*
 * Tests JSON parsing, canonical writing, token streaming and kept text against two references:
 * what Python's json module prints for the same input, and expected literals written out here.
 * Fixture builders assemble one large document, which is written to a temporary file for Python
 * and also parsed in memory; several tests then reuse it. The Python comparisons start python3 as
 * a child process, so it must be on the search path. Token tests drive writers by hand in document
 * order and read a writer's sink after flush(). Nothing is shared between tests except constant
 * text and helper functions.
 */
#include "core/number_text.h"
#include "formats/json.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace saku;

namespace {

// Runs a Python snippet with one file argument and returns what it printed.
std::string runPython(const char* script, const QString& file) {
    // EXPECT is used throughout because ASSERT needs a function returning void. After a failed
    // check the function carries on and returns whatever reached standard output, so a broken run
    // also shows up as a mismatch in the caller.
    QProcess python;
    python.start("python3", {"-c", QString::fromUtf8(script), file});
    EXPECT_TRUE(python.waitForFinished(60000)) << "python3 did not run";
    EXPECT_EQ(python.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Built from pointer and size, so the length does not depend on a terminating zero.
    const QByteArray out = python.readAllStandardOutput();
    return std::string(out.constData(), size_t(out.size()));
}

// Returns void because the ASSERT macros leave by a plain return. A failed ASSERT ends this
// helper, not the test that called it. The QFile destructor closes the file on return, so a child
// process started afterwards reads complete content.
void writeFile(const QString& path, std::string_view bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Writes encoded bytes through stdout.buffer, so neither the locale's encoding nor newline
// translation can alter them. ensure_ascii=False keeps non-ASCII text as it is. A lone surrogate
// would make encode('utf-8') raise, which is why such strings are tested apart from this script.
constexpr const char* kPythonDump =
    "import json,sys\n"
    "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
    "sys.stdout.buffer.write(json.dumps(d, indent=2, ensure_ascii=False).encode('utf-8'))\n";

// Every control character, quote, backslash, DEL and multi-byte text, with
// escapes written in several forms.
const char* const kFixture = R"json({
  "text": "日本語のテキスト　全角スペース",
  "controls": "\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u0009\u000a\u000b\u000c\u000d\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001F",
  "short escapes": "\b\f\n\r\t\"\\\/",
  "del and friends": "a\u007fb~c\u0080d\u00a0",
  "emoji": "😀 \ud83d\ude00 👨‍👩‍👧",
  "key \"quoted\"\n": "キー\\値",
  "": "empty key",
  "nested": {
    "empty object": {},
    "empty array": [],
    "deeper": [[], [{}], [[[]]], {"a": {"b": {"c": []}}}],
    "mixed": [1, "two", 3.0, null, true, false, {"k": "v"}]
  },
  "integers": [0, -0, 1, -1, 9223372036854775807, -9223372036854775808, 1234567890123],
  "big": 9223372036854775808,
  "floats": [0.5, 100.0, 1e16, 1e15, 1e-5, 1.5e-7, -0.0, 0.30000000000000004, 123456789.123, 1E2, 2.5e+300, 5e-324],
  "flags": [true, false, null],
  "dup": 1,
  "other": "x",
  "dup": {"inner": 1, "inner": [2]}
})json";

// Escapable and multi-byte characters at every position of a string longer
// than one 16-byte block, so block boundaries and the scalar tail are hit.
std::string positionStrings() {
    // JSON source text, so each entry decodes to one character. The eight take turns over 40
    // positions: the escaped quote, for example, follows 0, 8, 16, 24 and 32 letters.
    const char* const specials[] = {"\\\"", "\\\\", "\\u001f", "\\u0000", "é", "\\u007f", "\\n", "ア"};
    std::string out = "[";
    for (int pos = 0; pos < 40; ++pos) {
        if (pos) out += ", ";
        // Prefix and suffix always add up to 39 letters, so every string decodes to 40 characters
        // whatever the position.
        out += '"' + std::string(size_t(pos), 'a') + specials[pos % 8] + std::string(size_t(39 - pos), 'b') + '"';
    }
    return out + "]";
}

// An object big enough for the hash path of repeated-key folding.
std::string manyKeys() {
    std::string out = "{";
    for (int i = 0; i < 60; ++i) {
        if (i) out += ", ";
        // 60 members share 23 keys. k0 gets 0, 23 and 46 and must end as 46; k22 gets 22 and 45
        // and must end as 45.
        out += "\"k" + std::to_string(i % 23) + "\": " + std::to_string(i);
    }
    return out + "}";
}

// Adds the generated members to the fixed document by cutting its last closing brace and putting a
// new one at the end. The cut relies on the fixture ending with its outermost object's brace.
std::string oracleFixture() {
    std::string text = kFixture;
    text.erase(text.rfind('}'));
    return text + ",\n  \"positions\": " + positionStrings() + ",\n  \"many\": " + manyKeys() + "\n}";
}

// Covers layout, escapes, number text and repeated keys in one comparison. A Python dict keeps a
// repeated key at its first place with its last value, so "dup" must stay before "other" and hold
// {"inner": [2]}.
TEST(JsonCanonical, MatchesPythonDumpsByteForByte) {
    const std::string text = oracleFixture();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("fixture.json");
    writeFile(path, text);

    const std::string expected = runPython(kPythonDump, path);
    // Guards against a Python run that printed nothing, before its output is used as the
    // reference.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(toCanonicalJson(parseJson(text)), expected);
    EXPECT_EQ(toCanonicalJson(parseJsonFile(path)), expected);
}

// Each double must be written as Python's repr writes it. The hand-picked values sit around the
// points where repr changes to exponent form, below 0.0001 and from 1e16 up, and at the ends of
// the range. Infinities and NaN must come out as Infinity, -Infinity and NaN.
TEST(JsonCanonical, FloatsMatchPythonRepr) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  100.0,
                                  1e16,
                                  1e15,
                                  9999999999999998.0,
                                  1e17,
                                  1e22,
                                  1e23,
                                  0.0001,
                                  0.00009999,
                                  0.00001,
                                  1.5e-7,
                                  123456789.123,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(),
                                  9007199254740993.0,
                                  4.35,
                                  2.675,
                                  1234567890123456.7,
                                  12345678901234567.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // The constant seed repeats the same generator output on each run, so a failing value can be
    // reproduced.
    std::mt19937_64 rng(20240115);
    // Arbitrary bit patterns cover every exponent; decimal-looking values
    // cover the short digit strings typical of stored data.
    while (values.size() < 300) {
        const uint64_t bits = rng();
        double d;
        // Copying the bytes reinterprets them as a double without breaking aliasing rules.
        // Patterns for infinity and NaN are dropped below, since the fixed list already has them.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    std::uniform_int_distribution<int> exponent(-12, 20);
    std::uniform_int_distribution<int> mantissa(1, 999999);
    while (values.size() < 600) {
        const double d = mantissa(rng) * std::pow(10.0, exponent(rng));
        // The sign follows the parity of the current count: the value added at size 300 is
        // negative, the next one positive.
        values.push_back(values.size() % 2 ? d : -d);
    }

    std::string lines;
    for (double d : values) {
        char text[40];
        // 17 significant digits are enough to identify any double, so Python's float() gets back
        // the same value. The longest such line, with sign, point, exponent and newline, fits well
        // within 40 bytes.
        std::snprintf(text, sizeof text, "%.17g\n", d);
        lines += text;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("floats.txt");
    writeFile(path, lines);
    const std::string expected = runPython(
        "import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    sys.stdout.write(json.dumps(float(line)) + '\\n')\n",
        path);

    std::string actual;
    for (double d : values) actual += toCanonicalJson(Json(d)) + "\n";
    EXPECT_EQ(actual, expected);
}

// Integers stay integers, anything with a fraction or exponent becomes a double, and integers
// outside int64_t are held as digits. Thus 1e2 is a Double although its value is whole, and -0 is
// the integer 0.
TEST(JsonParse, KeepsPythonNumberKindsAndFoldsRepeatedKeys) {
    const Json v = parseJson(
        R"({"i": 42, "neg0": -0, "max": 9223372036854775807, "min": -9223372036854775808,
            "big": 18446744073709551615, "f": 1.0, "e": 1e2, "a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(*v.find("i"), Json(42));
    EXPECT_EQ(*v.find("neg0"), Json(0));
    EXPECT_EQ(v.find("max")->asInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(v.find("min")->asInt(), std::numeric_limits<int64_t>::min());
    // This is 2^64 - 1: it would fit an unsigned 64-bit integer but not int64_t, so it must be a
    // BigInt. ASSERT stops the test before digits are read from a value of another kind.
    ASSERT_EQ(v.find("big")->type(), Json::Type::BigInt);
    EXPECT_EQ(v.find("big")->asBigInt().digits, "18446744073709551615");
    EXPECT_DOUBLE_EQ(v.find("big")->toDouble(), 18446744073709551615.0);
    EXPECT_EQ(v.find("f")->type(), Json::Type::Double);
    EXPECT_EQ(v.find("e")->type(), Json::Type::Double);
    EXPECT_EQ(v.find("e")->toDouble(), 100.0);

    const JsonObject& members = v.asObject();
    // Ten members are written and "a" occurs twice, leaving nine. "a" keeps its earlier index 7
    // but takes the later value 3, and "b" stays after it at 8.
    ASSERT_EQ(members.size(), 9u);
    EXPECT_EQ(members[7], JsonMember("a", Json(3)));
    EXPECT_EQ(members[8], JsonMember("b", Json(2)));
}

// Valid JSON that is read without interpreting the odd value: kept exactly
// as written and written back the same way.
TEST(JsonParse, KeepsNumbersAndEscapesBeyondTheUsualRanges) {
    // BigInt also carries numbers too large for a double, with their spelling intact, including a
    // capital E. In the last string the paired surrogates become the four UTF-8 bytes of one
    // character, while the unpaired one after the space stays an escape.
    const struct {
        std::string_view text;
        std::string written;
        Json::Type type;
    } cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567890", Json::Type::BigInt},
        {"-98765432109876543210", "-98765432109876543210", Json::Type::BigInt},
        {"1e400", "1e400", Json::Type::BigInt},
        {"-2.5E+999", "-2.5E+999", Json::Type::BigInt},
        {"\"\\ud800\"", "\"\\ud800\"", Json::Type::String},
        {"\"a\\udc00b\"", "\"a\\udc00b\"", Json::Type::String},
        {"\"\\ud83d\\ude00 \\ud83d\"", "\"\xf0\x9f\x98\x80 \\ud83d\"", Json::Type::String},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Json alone = parseJson(c.text);
        EXPECT_EQ(alone.type(), c.type);
        EXPECT_EQ(toCanonicalJson(alone), c.written);
        // The same inside a document with ordinary values around it.
        const Json doc = parseJson("{\"before\": 1.5, \"odd\": [" + std::string(c.text) + "], \"after\": \"じ\"}");
        EXPECT_EQ(toCanonicalJson(doc),
                  "{\n  \"before\": 1.5,\n  \"odd\": [\n    " + c.written + "\n  ],\n  \"after\": \"じ\"\n}");
    }
    // The text is kept exactly, but asking for a double overflows to infinity instead of throwing.
    EXPECT_TRUE(std::isinf(parseJson("1e400").toDouble()));
}

// Exponents are expanded into plain digits: "1.25e3" moves the point three places and gives 1250.
// A double such as 3.0 keeps its ".0", while 1e16 becomes bare digits. Values that are not numbers
// give an empty string.
TEST(JsonText, NumbersReadAsPlainDecimalDigits) {
    const struct {
        Json value;
        std::string text;
    } cases[] = {
        {Json(1e16), "10000000000000000"},
        {Json(1e-5), "0.00001"},
        {Json(-2.5e-7), "-0.00000025"},
        {Json(1.5e17), "150000000000000000"},
        {Json(1.5), "1.5"},
        {Json(3.0), "3.0"},
        {Json(int64_t(-42)), "-42"},
        {Json(JsonBigInt{"18446744073709551616"}), "18446744073709551616"},
        {Json(JsonBigInt{"1.25e3"}), "1250"},
        {Json(JsonBigInt{"1e400"}), "1" + std::string(400, '0')},
        {Json(JsonBigInt{"1e99999"}), "1e99999"},  // left as written rather than grown
        {Json("text"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << toCanonicalJson(c.value);
}

TEST(JsonParse, RejectsBrokenText) {
    // Several entries are near misses of input accepted elsewhere, such as 1e400 without its
    // closing bracket, or a valid lone surrogate followed by a bad byte. Accepting the odd value
    // must not loosen the checks on what comes after it.
    const std::string_view cases[] = {
        "", "   ",
        "\"\xff\"",       // invalid UTF-8
        "\"\xe3\x81\"",   // truncated multi-byte sequence
        "{\"a\": [1, 2",  // truncated
        "{\"a\": 1} x",   // trailing garbage
        "[1, 2] [3]",     // two documents
        "[1,]", "{\"a\" 1}",
        "\"tab\there\"",   // raw control character in a string
        "\xef\xbb\xbf{}",  // byte order mark
        "[01]", "'single'",
        // Refused by both readers, also where the lenient one takes over.
        "[1e400",  // truncated after a huge number
        "[1e]", "[-]", "[1.]", "[123456789012345678901234567890x]",
        "\"\\ud800",  // unterminated after a lone surrogate
        "\"\\uZZZZ\"", "\"\\x\"",
        "\"\xed\xa0\x80\"",         // a surrogate written as raw bytes is not UTF-8
        "[\"\\ud800\", \"\xff\"]",  // lone surrogate, then invalid UTF-8
    };
    for (std::string_view text : cases) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JsonParseError& e) {
            // Compares just the start of the message, leaving the detail after it free to change.
            // An exception of another type is not caught here and fails the test.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8("JSONとして読み取れません")))
                << e.message().toStdString();
        }
    }
}

TEST(JsonParse, FileErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that cannot be opened must raise Error but not JsonParseError, so callers can tell it
    // from bad content. The JsonParseError handler comes first so that such an exception cannot
    // pass as the expected one.
    try {
        parseJsonFile(dir.filePath("missing.json"));
        ADD_FAILURE() << "missing file accepted";
    } catch (const JsonParseError&) {
        ADD_FAILURE() << "a missing file is not a parse error";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }

    const QString broken = dir.filePath("broken.json");
    writeFile(broken, "{\"a\": ");
    EXPECT_THROW(parseJsonFile(broken), JsonParseError);
}

// Strips what the generic token walk cannot carry (big integers).
Json withoutBigInts(Json v) {
    // Looks at top-level keys only, which is enough because the fixture's one integer outside
    // int64_t is the top-level "big". The parameter is a copy, so the caller's tree is left alone.
    std::erase_if(v.asObject(), [](const JsonMember& m) { return m.first == "big"; });
    return v;
}

TEST(JsonWriterTokens, TokenStreamMatchesTreeWalk) {
    const Json tree = withoutBigInts(parseJson(oracleFixture()));

    // Builder fed through the generic walk reproduces the tree.
    JsonTreeBuilder builder;
    // The qualified call picks JsonWriter's own walk over any version in the derived class, so the
    // builder is fed token by token.
    builder.JsonWriter::value(tree);
    EXPECT_EQ(builder.take(), tree);

    // The writer's token entry points give the same text as its tree walk.
    StringSink tokens;
    CanonicalJsonWriter writer(tokens);
    // Qualified for the same reason: an unqualified call could use the canonical writer's tree
    // walk, and the comparison below would then test that walk against itself.
    writer.JsonWriter::value(tree);
    writer.flush();
    EXPECT_EQ(tokens.out, toCanonicalJson(tree));
}

// Drives the builder by hand: inside an object a key comes before each value, every begin has its
// end, and take() follows the outermost end.
TEST(JsonWriterTokens, BuilderFoldsRepeatedKeysAndNests) {
    JsonTreeBuilder b;
    b.beginObject();
    b.key("list");
    b.beginArray();
    b.integer(1);
    b.beginObject();
    b.endObject();
    b.string(QString::fromUtf8("値"));
    b.endArray();
    // More members than the pairwise folding handles: k0…k6, each repeated.
    const char* const keys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6"};
    for (int i = 0; i < 40; ++i) {
        b.key(keys[i % 7]);
        b.integer(i);
    }
    b.endObject();
    const Json v = b.take();

    const JsonObject& members = v.asObject();
    ASSERT_EQ(members.size(), 8u);
    EXPECT_EQ(members[0], JsonMember("list", Json(JsonArray{Json(1), Json(JsonObject{}), Json("値")})));
    for (int k = 0; k < 7; ++k) {
        // Finds the last i below 40 with i % 7 == k. For k = 4 that is 39; for k = 5, 40 is out of
        // range, so it is 33.
        const int last = k + 35 < 40 ? k + 35 : k + 28;
        // Index 0 belongs to "list", so the repeated keys start at 1, in order of first
        // appearance.
        EXPECT_EQ(members[size_t(k) + 1], JsonMember("k" + std::to_string(k), Json(last)));
    }
}

// Records every write so the test can see which bytes bypassed the buffer.
class RecordingSink : public ByteSink {
public:
    void write(const char* data, size_t size) override {
        chunks.push_back({data, size});
        out.append(data, size);
    }
    // Holds the caller's pointers without owning the memory, and they may outlive it. They serve
    // to compare addresses; the bytes themselves are copied into out.
    std::vector<std::pair<const char*, size_t>> chunks;
    std::string out;
};

TEST(JsonWriterTokens, LongStringsStreamWithoutCopy) {
    const std::string clean(3 << 20, 'Q');
    std::string mixed(200000, 'x');
    // Characters needing an escape sit at the first, a middle and the last position, so clean runs
    // must be cut correctly at both ends and in between.
    mixed[0] = '"';
    mixed[100000] = '\n';
    mixed.back() = '\x01';

    RecordingSink sink;
    {
        CanonicalJsonWriter w(sink);
        w.beginArray();
        w.string(clean);
        w.string(mixed);
        w.endArray();
        w.flush();
    }
    std::string escapedMixed = mixed;
    escapedMixed.replace(escapedMixed.size() - 1, 1, "\\u0001");
    escapedMixed.replace(100000, 1, "\\n");
    escapedMixed.replace(0, 1, "\\\"");
    EXPECT_EQ(sink.out, "[\n  \"" + clean + "\",\n  \"" + escapedMixed + "\"\n]");

    // The long clean text reached the sink from the caller's own memory.
    const bool direct = std::any_of(sink.chunks.begin(), sink.chunks.end(),
                                    [&](const auto& c) { return c.first == clean.data() && c.second == clean.size(); });
    // Needs one write with both the address and the full length of the string; copying it or
    // splitting it into pieces would fail.
    EXPECT_TRUE(direct);
}

// Destroying the writer does not flush either: the 7 is still buffered when the scope ends and
// never reaches the sink. Code that wants the output must call flush().
TEST(JsonWriterTokens, NothingWrittenBeforeFlush) {
    RecordingSink sink;
    {
        CanonicalJsonWriter w(sink);
        w.integer(7);
    }
    EXPECT_TRUE(sink.out.empty());
}

TEST(JsonValue, SetAndFind) {
    Json v;
    v.set("a", 1);
    v.set("b", "two");
    // Setting an existing key replaces its value in place, even with another type, so "a" stays in
    // front of "b". The first set() has already turned the default value into an object.
    v.set("a", JsonArray{Json(true)});
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.asObject().front(), JsonMember("a", Json(JsonArray{Json(true)})));
    ASSERT_NE(v.find("b"), nullptr);
    EXPECT_EQ(v.find("b")->asString(), "two");
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(Json(3).find("a"), nullptr);
    EXPECT_THROW(Json("text").toDouble(), std::bad_variant_access);
    EXPECT_EQ(Json(int64_t(-5)).toDouble(), -5.0);
}

}  // namespace

// Text that the canonical writer would write differently is never taken as
// canonical, and what it writes always is, at every depth.
TEST(JsonText, CanonicalFormIsRecognisedExactly) {
    // Integers beyond 64 bits are left to the tree reader.
    Json fixture = parseJson(oracleFixture());
    std::erase_if(fixture.asObject(), [](const JsonMember& m) { return m.first == "big"; });
    for (int depth = 0; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        const std::string text = toCanonicalJson(fixture, depth);
        EXPECT_TRUE(isCanonicalJson(text, depth));
        // The fixture spans many lines, so its indentation ties the text to one depth, and one
        // level more must be refused.
        EXPECT_FALSE(isCanonicalJson(text, depth + 1));
        const JsonText kept(fixture, depth);
        EXPECT_EQ(kept.text(), text);
        EXPECT_EQ(kept.textAt(0), toCanonicalJson(fixture));
        EXPECT_EQ(kept.parse(), fixture);
        // Equality ignores the depth at which text is kept: the same value held at depth 0 and at
        // depth 2 compares equal although the stored indentation differs.
        EXPECT_EQ(kept, JsonText(fixture, 2));
    }
    struct Case {
        const char* text;
        bool canonical;
    };
    const Case cases[] = {
        {"{}", true},
        {"[]", true},
        {"{\n  \"a\": 1\n}", true},
        {"{\n  \"a\": [\n    1,\n    2.5,\n    \"x\"\n  ]\n}", true},
        {"{\"a\": 1}", false},                     // compact
        {"{\n  \"a\":1\n}", false},                // no blank after the colon
        {"{\n  \"a\": 1\n} ", false},              // trailing blank
        {"{\n   \"a\": 1\n}", false},              // one blank too many
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", false},  // repeated key
        {"{ }", false},
        {"\"\\/\"", false},
        {"\"\\u00e9\"", false},
        {"\"\\u001F\"", false},
        {"\"\\u001f\"", true},
        {"\"\\u0008\"", false},
        {"\"\\b\"", true},
        {"\"\\ud83d\\ude00\"", false},
        {"\"a\tb\"", false},  // raw control character
        {"\"\xff\"", false},  // not UTF-8
        {"-0", false},
        {"0", true},
        {"007", false},
        {"1E2", false},
        {"100.0", true},
        {"1.50", false},
        {"1e+16", true},
        {"1e16", false},
        {"18446744073709551615", false},  // held as digits, left to the tree reader
        {"nul", false},
        {"[\n  [\n    []\n  ]\n]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isCanonicalJson(c.text, 0), c.canonical);
        // Whatever is taken as canonical is exactly the writer's text.
        if (c.canonical) {
            EXPECT_EQ(toCanonicalJson(parseJson(c.text)), c.text);
        }
    }
    // Nesting beyond the given limit is left to the tree reader.
    EXPECT_TRUE(isCanonicalJson("[\n  []\n]", 0, 2));
    EXPECT_FALSE(isCanonicalJson("[\n  []\n]", 0, 1));
}

// Measures the first value in a longer text, in bytes. Brackets inside strings do not count, and
// an escaped quote does not end a string, while the quote after an escaped backslash does. A value
// that is not finished gives 0.
TEST(JsonText, ValueLengthFollowsBracketsAndStrings) {
    struct Case {
        const char* text;
        size_t length;
    };
    const Case cases[] = {
        {R"({"a": "}", "b": ["]"]} tail)", 22},
        {R"("x\"y", 1)", 6},
        {"123, 4", 3},
        {"true}", 4},
        {R"([{"a": "\\"}], [)", 13},
        {R"({"open": [)", 0},
        {R"("unterminated)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonValueLength(c.text), c.length);
    }
}
