/*
 * Reads JSON text and files into `Json` trees, builds trees from tokens, and writes trees or
 * tokens back as indented canonical text. Reading tries simdjson first; when its refusal may
 * concern valid JSON, LenientReader reads the same text again. Both routes, and JsonTreeBuilder,
 * fold repeated keys before an object is handed on. Integers beyond int64 and numbers beyond the
 * double range travel as their text, and lone surrogates as three-byte sequences, so that
 * CanonicalJsonWriter can reproduce them. That writer buffers its output, so flush() has to come
 * before the sink's content is used.
 */
#include "formats/json.h"

#include "platform/file_io.h"

#include <simdjson.h>

#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
// SSE2 is part of the x86-64 baseline, so findJsonEscape can use it without a runtime check;
// elsewhere its byte loop does the whole scan with the same result.
#define SAKU_JSON_SSE2 1
#endif

namespace saku {

// ---------------------------------------------------------------------------
// Json

double Json::toDouble() const {
    switch (type()) {
    case Type::Int: return double(asInt());
    case Type::Double: return asDouble();
    // strtod rounds to the nearest double, so 9223372036854775809 comes back as
    // 9223372036854775808.0, and a text beyond the double range such as 1e400 gives infinity.
    case Type::BigInt: return std::strtod(asBigInt().digits.c_str(), nullptr);
    default: throw std::bad_variant_access();
    }
}

// A linear search that returns a pointer into the object itself, so adding or removing members may
// invalidate it. A value that is not an object answers like a missing key, with null.
const Json* Json::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const JsonMember& m : asObject())
        if (m.first == key) return &m.second;
    return nullptr;
}

// Casting const away is allowed because this overload runs on a non-const object.
Json* Json::find(std::string_view key) { return const_cast<Json*>(std::as_const(*this).find(key)); }

void Json::set(std::string_view key, Json value) {
    // A null first turns into an empty object, so a fresh Json can be filled key by key.
    if (isNull()) v_ = JsonObject();
    JsonObject& members = asObject();  // throws for other kinds of value
    // A known key keeps its position and takes the new value; a new key goes to the end. Member
    // order therefore survives updates.
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members.emplace_back(std::string(key), std::move(value));
}

namespace {

// Folds repeated keys the way a Python dict does: the first position is
// kept and it takes the last value. Small objects are compared pairwise,
// larger ones through a hash index.
void removeFolded(JsonObject& members, const std::vector<bool>& dropped) {
    // Compacts in place: `out` trails `i`, survivors slide forward in their original order and the
    // leftover tail is cut. With the flags 0, 0, 1, 0 the fourth member moves to slot 2 and the
    // size becomes 3.
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (dropped[i]) continue;
        // Until the first dropped member both indexes are equal, and moving a member onto itself
        // could lose its content.
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.resize(out);
}

void foldDuplicateKeys(JsonObject& members) {
    const size_t n = members.size();
    if (n < 2) return;
    if (n <= 16) {
        // Without repeats (the usual case) nothing is allocated.
        uint32_t dropped = 0;
        // `dropped` is a bit mask by index, wide enough for the 16 members allowed here. For a:1,
        // b:2, a:3 the value 3 moves into slot 0 and bit 2 is set, which leaves a:3, b:2 after
        // compaction.
        for (size_t i = 1; i < n; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (!(dropped >> j & 1) && members[j].first == members[i].first) {
                    members[j].second = std::move(members[i].second);
                    dropped |= uint32_t(1) << i;
                    break;
                }
            }
        }
        if (dropped == 0) return;
        std::vector<bool> flags(n);
        for (size_t i = 0; i < n; ++i) flags[i] = dropped >> i & 1;
        removeFolded(members, flags);
        return;
    }
    std::vector<bool> dropped(n, false);
    bool any = false;
    // The views point into the members' own key strings. They stay valid through the loop because
    // it moves values and leaves keys alone; keys change place in removeFolded, after the last
    // lookup.
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto [it, inserted] = first.try_emplace(std::string_view(members[i].first), i);
        if (!inserted) {
            // The map keeps the index of the first occurrence, so a third repeat overwrites that
            // same slot again and the last value wins.
            members[it->second].second = std::move(members[i].second);
            dropped[i] = any = true;
        }
    }
    if (any) removeFolded(members, dropped);
}

QString parseErrorMessage(simdjson::error_code code) {
    switch (code) {
    case simdjson::UTF8_ERROR:
        return QString::fromUtf8("JSONとして読み取れません（UTF-8として正しくない文字があります）");
    case simdjson::EMPTY: return QString::fromUtf8("JSONとして読み取れません（内容が空です）");
    case simdjson::DEPTH_ERROR: return QString::fromUtf8("JSONとして読み取れません（入れ子が深すぎます）");
    case simdjson::CAPACITY:
        return QString::fromUtf8("JSONとして読み取れません（1つの文書として読める大きさ（4 GiB）を超えています）");
    case simdjson::MEMALLOC: return QString::fromUtf8("JSONとして読み取れません（メモリが足りません）");
    case simdjson::NUMBER_ERROR: return QString::fromUtf8("JSONとして読み取れません（扱えない数値があります）");
    default: return QString::fromUtf8("JSONとして読み取れません");
    }
}

// Failures that say nothing about whether the text is valid JSON: they come
// from the reader's own limits.
bool isReaderLimit(simdjson::error_code code) {
    return code == simdjson::DEPTH_ERROR || code == simdjson::CAPACITY || code == simdjson::MEMALLOC;
}

// Splits refusals into two types: JsonLimitError when depth, capacity or memory ran out and the
// text may still be valid, JsonParseError when the text itself was refused.
[[noreturn]] void parseFailure(simdjson::error_code code) {
    if (isReaderLimit(code)) throw JsonLimitError(parseErrorMessage(code));
    throw JsonParseError(parseErrorMessage(code));
}

[[noreturn]] void outOfMemory() {
    throw JsonLimitError(QString::fromUtf8("JSONとして読み取れません（メモリが足りません）"));
}

// Copies the parser's document into an independent tree, so the result can outlive the parser. It
// recurses once per nesting level, which the depth given to allocate() bounds. The value_unsafe()
// calls skip an error check that the switch on type() has already settled.
Json convert(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::NULL_VALUE: return Json();
    case element_type::BOOL: return Json(bool(e.get_bool().value_unsafe()));
    case element_type::INT64: return Json(int64_t(e.get_int64().value_unsafe()));
    case element_type::UINT64:
        // Only integers above int64's maximum are stored this way.
        return Json(JsonBigInt{std::to_string(e.get_uint64().value_unsafe())});
    case element_type::DOUBLE: return Json(double(e.get_double().value_unsafe()));
    case element_type::STRING: return Json(std::string(e.get_string().value_unsafe()));
    case element_type::ARRAY: {
        simdjson::dom::array a = e.get_array().value_unsafe();
        JsonArray out;
        // simdjson caps the count it reports for very large arrays, so this is a reservation and
        // not a limit; push_back grows the array further.
        out.reserve(a.size());
        for (simdjson::dom::element item : a) out.push_back(convert(item));
        return Json(std::move(out));
    }
    case element_type::OBJECT: {
        simdjson::dom::object o = e.get_object().value_unsafe();
        JsonObject out;
        out.reserve(o.size());
        for (simdjson::dom::key_value_pair kv : o) out.emplace_back(std::string(kv.key), convert(kv.value));
        foldDuplicateKeys(out);
        return Json(std::move(out));
    }
    }
    return Json();
}

// A strict reader for the valid JSON that the fast parser refuses: integers
// beyond 64 bits, numbers beyond the double range and escapes of lone
// surrogates. Such numbers are kept as their text, exactly as written; a
// lone surrogate is kept as its generalised UTF-8 form (three bytes, ED A0–BF
// xx), which the writer turns back into the same escape.
class LenientReader {
public:
    // Keeps just a view, so the text has to stay alive until document() returns. The tree it gives
    // back holds its own copies.
    LenientReader(std::string_view text, size_t maxDepth) : s_(text), maxDepth_(maxDepth) {}

    Json document() {
        space();
        Json v = value(0);
        space();
        // Anything left after the root value and its trailing blanks, as in `{} x`, makes the
        // whole text invalid.
        if (i_ != s_.size()) fail();
        return v;
    }

private:
    [[noreturn]] static void fail() { throw JsonParseError(QString::fromUtf8("JSONとして読み取れません")); }

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void expect(char c) {
        if (!at(c)) fail();
        ++i_;
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    void word(std::string_view w) {
        // Near the end of the text substr() gives a shorter view that compares unequal, so `tru`
        // fails without a separate length check.
        if (s_.substr(i_, w.size()) != w) fail();
        i_ += w.size();
    }

    // `depth` counts the containers around the value; a container nested
    // deeper than the reader's budget is refused like the fast parser does.
    Json value(size_t depth) {
        if (i_ >= s_.size()) fail();
        // With a budget of 2, `[[1]]` passes because its inner array arrives with depth 1 and 1 +
        // 1 is not above 2; a third bracket arrives with depth 2 and is refused. Checking before
        // the call also bounds the recursion.
        if ((s_[i_] == '{' || s_[i_] == '[') && depth + 1 > maxDepth_)
            throw JsonLimitError(parseErrorMessage(simdjson::DEPTH_ERROR));
        switch (s_[i_]) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': return Json(string());
        case 't': word("true"); return Json(true);
        case 'f': word("false"); return Json(false);
        case 'n': word("null"); return Json();
        // Whatever starts none of the other values ends up here, and number() refuses it unless a
        // digit or a minus sign comes first.
        default: return number();
        }
    }

    Json object(size_t depth) {
        expect('{');
        JsonObject members;
        space();
        // The empty object is settled before the loop, so that the loop can demand a key after
        // each comma and refuse `{"a":1,}`.
        if (at('}')) {
            ++i_;
            return Json(std::move(members));
        }
        for (;;) {
            space();
            std::string key = string();
            space();
            expect(':');
            space();
            Json v = value(depth);
            members.emplace_back(std::move(key), std::move(v));
            space();
            if (at(',')) {
                ++i_;
                continue;
            }
            expect('}');
            break;
        }
        foldDuplicateKeys(members);
        return Json(std::move(members));
    }

    Json array(size_t depth) {
        expect('[');
        JsonArray items;
        space();
        // As in object(), the empty case is settled first, which makes `[1,]` fail when value()
        // meets the bracket.
        if (at(']')) {
            ++i_;
            return Json(std::move(items));
        }
        for (;;) {
            space();
            items.push_back(value(depth));
            space();
            if (at(',')) {
                ++i_;
                continue;
            }
            expect(']');
            break;
        }
        return Json(std::move(items));
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    Json number() {
        const size_t start = i_;
        if (at('-')) ++i_;
        // A leading zero ends the integer part, so `012` is read as 0 and the caller then fails on
        // the 1.
        if (at('0')) {
            ++i_;
        } else {
            if (i_ >= s_.size() || !digit(s_[i_])) fail();
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        bool integral = true;
        if (at('.')) {
            integral = false;
            ++i_;
            if (i_ >= s_.size() || !digit(s_[i_])) fail();
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        if (at('e') || at('E')) {
            integral = false;
            ++i_;
            if (at('+') || at('-')) ++i_;
            if (i_ >= s_.size() || !digit(s_[i_])) fail();
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        // A copy is needed because strtod reads up to a terminating NUL, which a view into the
        // middle of the text does not have.
        const std::string text(s_.substr(start, i_ - start));
        if (integral) {
            int64_t n = 0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
            // 9223372036854775807 still fits and becomes an Int; one more makes from_chars report
            // a range error, and the digits are kept as text instead.
            if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return Json(n);
            return Json(JsonBigInt{text});
        }
        const double d = std::strtod(text.c_str(), nullptr);
        // 1e400 overflows to infinity and keeps its text, whereas 1e-400 underflows to a finite
        // value and stays a Double.
        if (!std::isfinite(d)) return Json(JsonBigInt{text});
        return Json(d);
    }

    unsigned hex4() {
        // Checked once for all four digits, so the loop can advance without testing the end again.
        if (i_ + 4 > s_.size()) fail();
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                fail();
        }
        return v;
    }

    // Encodes a code point as UTF-8 and lets surrogates through, which string() relies on for lone
    // halves. U+00E9 becomes C3 A9, and the lone half D800 becomes ED A0 80.
    static void put(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // One UTF-8 sequence of the text, checked, copied as it is.
    void utf8(std::string& out) {
        const auto b = static_cast<unsigned char>(s_[i_]);
        int extra = 0;
        unsigned cp = 0;
        // The leads C0 and C1 could start only overlong forms and F5 upwards only values beyond
        // U+10FFFF, so they fail here together with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            extra = 2, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3, cp = b & 0x07;
        else
            fail();
        // The whole sequence has to lie inside the text before its continuation bytes are read; a
        // character cut off at the end fails.
        if (i_ + size_t(extra) >= s_.size()) fail();
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s_[i_ + size_t(k)]);
            if ((c & 0xC0) != 0x80) fail();
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            fail();
        out.append(s_.substr(i_, size_t(extra) + 1));
        i_ += size_t(extra) + 1;
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) fail();
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            // Raw control characters are not allowed inside a JSON string; they have to arrive as
            // escapes.
            if (c < 0x20) fail();
            if (c >= 0x80) {
                utf8(out);
                continue;
            }
            if (c != '\\') {
                out.push_back(char(c));
                ++i_;
                continue;
            }
            ++i_;
            if (i_ >= s_.size()) fail();
            const char e = s_[i_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
                    const size_t back = i_;
                    i_ += 2;
                    const unsigned low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        i_ = back;  // the high half stands alone
                }
                put(out, cp);
                break;
            }
            default: fail();
            }
        }
    }

    std::string_view s_;
    size_t maxDepth_;
    // Index of the next unread byte. It must not pass the end of the text, because substr() throws
    // for a start beyond it.
    size_t i_ = 0;
};

// Whether the fast parser's refusal may be one of the valid documents that
// the lenient reader accepts.
bool worthRetrying(simdjson::error_code code) {
    // These codes can also stem from text that is really malformed. Retrying does not let that
    // through, since the lenient reader checks the grammar by itself.
    switch (code) {
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
    case simdjson::STRING_ERROR:
    case simdjson::UNESCAPED_CHARS: return true;
    default: return false;
    }
}

// Parses with the lenient reader, or throws the fast parser's message.
Json parseLeniently(std::string_view text, simdjson::error_code code, size_t maxDepth) {
    // A depth refusal passes through unchanged, because it says nothing about validity. A syntax
    // failure is replaced by the message for `code`, which can be more specific than the lenient
    // reader's single text.
    try {
        return LenientReader(text, maxDepth).document();
    } catch (const JsonLimitError&) {
        throw;
    } catch (const JsonParseError&) {
        parseFailure(code);
    }
}

}  // namespace

Json parseJson(std::string_view text, size_t maxDepth) {
    // An empty view may hold no pointer at all; the parser copies from it.
    if (text.data() == nullptr) text = std::string_view("", 0);
    try {
        simdjson::dom::parser parser;
        // Allocating up front is what applies `maxDepth`; parse() then finds enough capacity and
        // keeps this setting. The floor of 64 gives tiny and empty texts a usable capacity as
        // well.
        if (const auto err = parser.allocate(std::max<size_t>(text.size(), 64), maxDepth)) parseFailure(err);
        simdjson::dom::element root;
        // The parser copies the text into a padded buffer of its own.
        if (const auto err = parser.parse(text.data(), text.size(), true).get(root)) {
            if (worthRetrying(err)) return parseLeniently(text, err, maxDepth);
            parseFailure(err);
        }
        // `root` refers to the parser's buffers, so the tree has to be built while the parser is
        // still alive.
        return convert(root);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

Json parseJsonFile(const QString& path, size_t maxDepth) {
    try {
        // Held by pointer so that its buffers can be freed early: before the lenient reader runs,
        // and before the finished tree is returned.
        auto parser = std::make_unique<simdjson::dom::parser>();
        simdjson::dom::element root;
        {
            const ReadOnlyFile file(path);
            const int fd = file.fd();
            const size_t size = file.size();
            // Refused before the read buffer is allocated, so an oversized file costs no memory.
            if (size > parser->max_capacity()) parseFailure(simdjson::CAPACITY);
            simdjson::padded_string raw(size);
            // padded_string reports a failed allocation through a null pointer and not by
            // throwing, so the handler for bad_alloc would miss it.
            if (size > 0 && raw.data() == nullptr) outOfMemory();
            size_t done = 0;
            while (done < size) {
                const ssize_t n = ::read(fd, raw.data() + done, size - done);
                // A signal interrupted the call before any byte arrived; the same range is simply
                // requested again.
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    // Saved first, because building the message makes calls that may overwrite
                    // errno.
                    const int err = errno;
                    throw FileSystemError(fileSystemMessage(QString::fromUtf8("ファイルを読み込めません"), path, err));
                }
                // An end of file before `size` bytes means the file shrank while it was being
                // read. The comparison after the loop turns that into an error, so a truncated
                // text does not reach the parser.
                if (n == 0) break;
                done += size_t(n);
            }
            if (done != size)
                throw Error(QString::fromUtf8("ファイルを読み込めません（読み込み中に変わりました）: %1").arg(path));
            if (const auto err = parser->allocate(std::max<size_t>(size, 64), maxDepth)) parseFailure(err);
            // The false tells the parser not to copy: padded_string already provides the padding
            // it needs behind the text.
            if (const auto err = parser->parse(raw.data(), size, false).get(root)) {
                if (!worthRetrying(err)) parseFailure(err);
                // The lenient reader needs just the raw text, so the parser's buffers are given
                // back before the tree grows. `err` is a plain value and stays usable.
                parser.reset();
                return parseLeniently(std::string_view(raw.data(), size), err, maxDepth);
            }
            // The document now lives in the parser's own buffers; the raw text
            // is released here, before the tree is built.
        }
        Json tree = convert(root);
        // The parser's tape and string buffers are as large as the document.
        parser.reset();
        return tree;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

// ---------------------------------------------------------------------------
// Number text

std::string pythonFloatRepr(double d) {
    // Formats a double the way Python's repr does, apart from the JSON-style names for NaN and the
    // infinities. It takes the shortest digits that round-trip and then places the decimal point
    // itself.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";

    // Shortest round-trip digits in scientific form: [-]D[.DDD]e(+|-)XX.
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const std::string_view text(sci, size_t(res.ptr - sci));
    const size_t ePos = text.find('e');
    std::string_view mantissa = text.substr(0, ePos);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    int exponent = 0;
    // from_chars accepts a minus sign but no plus sign, so the plus in `e+03` has to be stepped
    // over.
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    std::string digits;
    digits.reserve(mantissa.size());
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);

    std::string out;
    if (negative) out.push_back('-');
    const int decpt = exponent + 1;  // digits are 0.DDD × 10^decpt
    const int n = int(digits.size());
    // Plain notation covers exponents from -4 to 15. So 0.0001 stays as it is while 0.00001
    // becomes 1e-05, and 1e16 is written as 1e+16.
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            // For 0.0001 the digits are `1` and decpt is -3, which gives `0.`, three zeros and the
            // digit.
            out += "0.";
            out.append(size_t(-decpt), '0');
            out += digits;
        } else if (decpt < n) {
            // The point falls inside the digits: 1234.5 has the digits 12345 and decpt 4, so it is
            // cut after the fourth.
            out.append(digits, 0, size_t(decpt));
            out.push_back('.');
            out.append(digits, size_t(decpt), std::string::npos);
        } else {
            // The digits end at or before the point, so zeros fill the gap: 100.0 has the digit 1
            // and decpt 3. The closing `.0` keeps the value recognisable as a float when it is
            // read back.
            out += digits;
            out.append(size_t(decpt - n), '0');
            out += ".0";
        }
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int absExp = exponent < 0 ? -exponent : exponent;
        // The exponent takes at least two digits, as in 1e-05; three-digit exponents are written
        // in full.
        if (absExp < 10) out.push_back('0');
        out += std::to_string(absExp);
    }
    return out;
}

// ---------------------------------------------------------------------------
// JsonWriter

void JsonWriter::value(const Json& v) {
    // Replays a tree as single tokens, recursing into containers, so a writer that implements the
    // token methods can take whole trees without code of its own.
    switch (v.type()) {
    case Json::Type::Null: null(); break;
    case Json::Type::Bool: boolean(v.asBool()); break;
    case Json::Type::Int: integer(v.asInt()); break;
    case Json::Type::BigInt:
        // Without a token for big integers the nearest double is the best
        // a generic writer can do; the canonical writer keeps the digits.
        number(v.toDouble());
        break;
    case Json::Type::Double: number(v.asDouble()); break;
    case Json::Type::String: string(std::string_view(v.asString())); break;
    case Json::Type::Array:
        beginArray();
        for (const Json& item : v.asArray()) value(item);
        endArray();
        break;
    case Json::Type::Object:
        beginObject();
        for (const JsonMember& m : v.asObject()) {
            key(std::string_view(m.first));
            value(m.second);
        }
        endObject();
        break;
    }
}

// A generic writer may not produce text at all, so the stored text is parsed and replayed as
// tokens.
void JsonWriter::raw(const JsonText& v) { value(v.parse()); }

// ---------------------------------------------------------------------------
// CanonicalJsonWriter

namespace {

// Upper bound for the text held back before it goes to the sink: 1 MiB.
constexpr size_t kBufferSize = size_t(1) << 20;
// Clean runs at least this long go straight to the sink.
constexpr size_t kDirectWriteMin = size_t(64) << 10;

// 0xED leads the generalised UTF-8 form of a lone surrogate (and Hangul
// syllables from U+D000, which are written as they are).
inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0xED; }

}  // namespace

// Returns the index of the first byte that cannot be copied as it is, or `size` when there is
// none. Callers can thus copy the whole run before that index in one step.
size_t findJsonEscape(const char* s, size_t size) {
    size_t i = 0;
#ifdef SAKU_JSON_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i controlMax = _mm_set1_epi8(0x1f);
    const __m128i surrogateLead = _mm_set1_epi8(char(0xED));
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // chunk <= 0x1f (unsigned) exactly when max(chunk, 0x1f) == 0x1f.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, controlMax), controlMax);
        const __m128i hit = _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(chunk, surrogateLead)),
                                         _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        // Bit k of the mask stands for byte k of the chunk, so the lowest set bit is the first
        // hit: a mask of binary 1000 gives i + 3.
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    // Handles the last bytes that do not fill a chunk, or the whole text without SSE2.
    for (; i < size; ++i)
        if (needsEscape(static_cast<unsigned char>(s[i]))) return i;
    return size;
}

struct CanonicalJsonWriter::Impl {
    explicit Impl(ByteSink& s) : sink(s) { buffer.reserve(kBufferSize); }

    ByteSink& sink;
    std::string buffer;
    // One entry per open container: whether it has had an element yet.
    std::vector<bool> hasElements;
    // Set between a key and its value, so that the value continues on the key's line without a
    // comma or a line break.
    bool afterKey = false;
    // A line break followed by as many spaces as the deepest level so far needed; shallower levels
    // use a prefix of it.
    std::string indent = "\n";

    void flush() {
        if (buffer.empty()) return;
        sink.write(buffer.data(), buffer.size());
        buffer.clear();
    }
    void put(const char* data, size_t size) {
        // The buffer is emptied before it would outgrow its reservation. A block as large as the
        // buffer then goes directly to the sink, after the flush, so the byte order is kept.
        if (buffer.size() + size > kBufferSize) {
            flush();
            if (size >= kBufferSize) {
                sink.write(data, size);
                return;
            }
        }
        buffer.append(data, size);
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(char c) {
        if (buffer.size() >= kBufferSize) flush();
        buffer.push_back(c);
    }

    // Line break and indentation for the current depth.
    void newline(size_t depth) {
        // One line break and two spaces per level: depth 2 takes 5 characters.
        const size_t need = 1 + 2 * depth;
        if (indent.size() < need) indent.resize(need, ' ');
        put(indent.data(), need);
    }

    // Separator and indentation before a value or key.
    void beforeItem() {
        // The value after a key uses up the flag and stays on that line. Otherwise a comma goes
        // before all items but the first of a container, and a root value gets no separator at
        // all.
        if (afterKey) {
            afterKey = false;
            return;
        }
        if (hasElements.empty()) return;
        if (hasElements.back()) put(',');
        hasElements.back() = true;
        newline(hasElements.size());
    }

    // Writes the next value as if it stood inside `depth` open containers.
    void startAt(int depth) {
        // Marking the pretended containers as non-empty and setting `afterKey` makes the first
        // value start without a separator, while its inner lines are indented for the real depth.
        hasElements.assign(size_t(std::max(depth, 0)), true);
        afterKey = depth > 0;
    }

    void text(std::string_view s) {
        if (s.size() >= kDirectWriteMin) {
            // What is already buffered comes earlier in the text, so it has to reach the sink
            // before this block.
            flush();
            sink.write(s.data(), s.size());
        } else {
            put(s);
        }
    }

    void open(char bracket) {
        beforeItem();
        put(bracket);
        hasElements.push_back(false);
    }
    void close(char bracket) {
        if (hasElements.empty()) throw std::logic_error("JSON container closed but not opened");
        // The level is popped before the line break, which aligns the bracket with the line that
        // opened it. An empty container gets no break and is written as `{}` or `[]`.
        const bool any = hasElements.back();
        hasElements.pop_back();
        if (any) newline(hasElements.size());
        put(bracket);
    }

    void quoted(std::string_view s) {
        put('"');
        const char* p = s.data();
        size_t left = s.size();
        while (left > 0) {
            // The string is handled as clean runs separated by single special characters, so
            // ordinary text is copied in blocks and not byte by byte.
            const size_t clean = findJsonEscape(p, left);
            if (clean >= kDirectWriteMin) {
                flush();
                sink.write(p, clean);
            } else if (clean > 0) {
                put(p, clean);
            }
            // Nothing follows the clean run, so p[clean] must not be read.
            if (clean == left) break;
            const auto lead = static_cast<unsigned char>(p[clean]);
            if (lead == 0xED) {
                // A lone surrogate goes back to the escape it was read from.
                const size_t rest = left - clean;
                const auto second = rest > 1 ? static_cast<unsigned char>(p[clean + 1]) : 0;
                if (rest >= 3 && second >= 0xA0 && second <= 0xBF) {
                    const unsigned unit =
                        0xD000u | ((second & 0x3Fu) << 6) | (static_cast<unsigned char>(p[clean + 2]) & 0x3Fu);
                    static constexpr char hex[] = "0123456789abcdef";
                    const char u[6] = {
                        '\\',           'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf],
                        hex[unit & 0xf]};
                    put(u, 6);
                    p += clean + 3;
                    left -= clean + 3;
                } else {
                    // For a syllable such as ED 95 9C just the lead byte is copied here. Stepping
                    // past it is what lets the next search advance; the other two bytes then count
                    // as clean.
                    put(p + clean, 1);
                    p += clean + 1;
                    left -= clean + 1;
                }
                continue;
            }
            escape(lead);
            p += clean + 1;
            left -= clean + 1;
        }
        put('"');
    }

    void escape(unsigned char c) {
        switch (c) {
        case '"': put("\\\"", 2); return;
        case '\\': put("\\\\", 2); return;
        case '\n': put("\\n", 2); return;
        case '\r': put("\\r", 2); return;
        case '\t': put("\\t", 2); return;
        case '\b': put("\\b", 2); return;
        case '\f': put("\\f", 2); return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            put(u, 6);
        }
        }
    }

    void integer(int64_t i) {
        // The longest int64, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room.
        char text[24];
        const auto res = std::to_chars(text, text + sizeof text, i);
        put(text, size_t(res.ptr - text));
    }

    // Direct tree walk, without a virtual call per token.
    void tree(const Json& v) {
        switch (v.type()) {
        case Json::Type::Null:
            beforeItem();
            put("null", 4);
            return;
        case Json::Type::Bool:
            beforeItem();
            if (v.asBool())
                put("true", 4);
            else
                put("false", 5);
            return;
        case Json::Type::Int:
            beforeItem();
            integer(v.asInt());
            return;
        case Json::Type::BigInt:
            beforeItem();
            // The digits go out exactly as they were read, without passing through a double.
            put(v.asBigInt().digits);
            return;
        case Json::Type::Double:
            beforeItem();
            put(pythonFloatRepr(v.asDouble()));
            return;
        case Json::Type::String:
            beforeItem();
            quoted(v.asString());
            return;
        case Json::Type::Array:
            open('[');
            for (const Json& item : v.asArray()) tree(item);
            close(']');
            return;
        case Json::Type::Object:
            open('{');
            for (const JsonMember& m : v.asObject()) {
                beforeItem();
                quoted(m.first);
                put(": ", 2);
                afterKey = true;
                tree(m.second);
            }
            close('}');
            return;
        }
    }
};

CanonicalJsonWriter::CanonicalJsonWriter(ByteSink& sink) : d(std::make_unique<Impl>(sink)) {}

// Bytes not yet flushed are dropped: flush() is where write errors surface.
CanonicalJsonWriter::~CanonicalJsonWriter() = default;

void CanonicalJsonWriter::beginObject() { d->open('{'); }
void CanonicalJsonWriter::endObject() { d->close('}'); }
void CanonicalJsonWriter::beginArray() { d->open('['); }
void CanonicalJsonWriter::endArray() { d->close(']'); }

// Leaves `afterKey` set, so the next token has to be the value of this key.
void CanonicalJsonWriter::key(std::string_view k) {
    d->beforeItem();
    d->quoted(k);
    d->put(": ", 2);
    d->afterKey = true;
}

void CanonicalJsonWriter::null() {
    d->beforeItem();
    d->put("null", 4);
}

void CanonicalJsonWriter::boolean(bool b) {
    d->beforeItem();
    if (b)
        d->put("true", 4);
    else
        d->put("false", 5);
}

void CanonicalJsonWriter::integer(int64_t i) {
    d->beforeItem();
    d->integer(i);
}

void CanonicalJsonWriter::number(double n) {
    d->beforeItem();
    d->put(pythonFloatRepr(n));
}

void CanonicalJsonWriter::string(std::string_view s) {
    d->beforeItem();
    d->quoted(s);
}

void CanonicalJsonWriter::value(const Json& v) { d->tree(v); }

// Inserts stored JSON text without building a tree. Text already laid out for the current depth is
// copied as it is; otherwise textAt() supplies it for this depth, so its inner lines match the
// surroundings.
void CanonicalJsonWriter::raw(const JsonText& v) {
    d->beforeItem();
    const int depth = int(d->hasElements.size());
    if (v.depth() == depth)
        d->text(v.text());
    else
        d->text(v.textAt(depth));
}

void CanonicalJsonWriter::flush() { d->flush(); }

std::string toCanonicalJson(const Json& v) {
    StringSink sink;
    CanonicalJsonWriter writer(sink);
    writer.value(v);
    // The text may still sit in the writer's buffer, so the sink is complete only after this call.
    writer.flush();
    return std::move(sink.out);
}

std::string toCanonicalJson(const Json& v, int depth) {
    StringSink sink;
    {
        CanonicalJsonWriter writer(sink);
        // Has to come before the first value, since it sets the starting level. At depth 1 the
        // object {"a": 1} starts with a bare brace, indents its member by four spaces and its
        // closing brace by two.
        writer.d->startAt(depth);
        writer.value(v);
        writer.flush();
    }
    return std::move(sink.out);
}

// ---------------------------------------------------------------------------
// JsonTreeBuilder
//
// stack_ holds the open containers; keys_ holds, for every open object, the
// key waiting for its value.

void JsonTreeBuilder::beginObject() {
    // Both stacks grow together for objects, while beginArray() leaves `keys_` alone. The last key
    // slot therefore belongs to the innermost open object even when arrays lie between.
    stack_.emplace_back(JsonObject());
    keys_.emplace_back();
}

void JsonTreeBuilder::endObject() {
    if (stack_.empty() || !stack_.back().isObject()) throw std::logic_error("JSON object closed but not opened");
    // Taken off the stack before put(), which then sees the parent container as the top and
    // attaches the finished object there.
    Json done = std::move(stack_.back());
    foldDuplicateKeys(done.asObject());
    stack_.pop_back();
    keys_.pop_back();
    put(std::move(done));
}

void JsonTreeBuilder::beginArray() { stack_.emplace_back(JsonArray()); }

void JsonTreeBuilder::endArray() {
    if (stack_.empty() || !stack_.back().isArray()) throw std::logic_error("JSON array closed but not opened");
    Json done = std::move(stack_.back());
    stack_.pop_back();
    put(std::move(done));
}

void JsonTreeBuilder::key(std::string_view k) {
    if (stack_.empty() || !stack_.back().isObject()) throw std::logic_error("JSON key outside an object");
    // The key waits here until put() moves it into a member together with its value; a second key
    // before that replaces it.
    keys_.back().assign(k);
}
void JsonTreeBuilder::null() { put(Json()); }
void JsonTreeBuilder::boolean(bool b) { put(Json(b)); }
void JsonTreeBuilder::integer(int64_t i) { put(Json(i)); }
void JsonTreeBuilder::number(double d) { put(Json(d)); }
void JsonTreeBuilder::string(std::string_view s) { put(Json(std::string(s))); }
void JsonTreeBuilder::value(const Json& v) { put(v); }

void JsonTreeBuilder::put(Json v) {
    if (stack_.empty()) {
        // With no container open the value is the document itself, and a later root value replaces
        // it.
        result_ = std::move(v);
        return;
    }
    Json& top = stack_.back();
    // Arrays are settled first, so the key waiting for an enclosing object stays untouched while
    // its array fills.
    if (top.isArray()) {
        top.asArray().push_back(std::move(v));
        return;
    }
    // Repeated keys are folded when the object is closed.
    top.asObject().emplace_back(std::move(keys_.back()), std::move(v));
}

Json JsonTreeBuilder::take() {
    // Containers that are still open are dropped, and the builder can then take another document.
    stack_.clear();
    keys_.clear();
    return std::move(result_);
}

}  // namespace saku
