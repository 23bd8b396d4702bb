// Values held as canonical JSON text, and the scanners that recognise such
// text and find where a value ends without building a tree.

#include "formats/json.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <string>
#include <unordered_set>

namespace saku {

// ---------------------------------------------------------------------------
// JsonText

JsonText::JsonText(const Json& value, int depth)
    : text_(std::make_shared<const std::string>(toCanonicalJson(value, depth))), depth_(depth) {}

// Each call parses the text afresh and returns a new tree, so code that needs several members
// should keep the result.
Json JsonText::parse() const { return parseJson(*text_); }

Json JsonText::operator*() const { return parse(); }

bool isValidUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

// ---------------------------------------------------------------------------
// Canonical form

namespace {

// Checks text by consuming it exactly as the canonical writer would have produced it. The methods
// share the cursor p_ and move it past what they accept. After a false result it stays somewhere
// inside the failed value, so position() only means something after value() returned true.
class CanonicalScanner {
public:
    CanonicalScanner(std::string_view text, int maxNesting)
        : p_(text.data()), end_(text.data() + text.size()), maxNesting_(maxNesting) {}

    // Scans one value at `depth`; false when it is not canonical.
    bool value(int depth, int nesting) {
        if (p_ >= end_) return false;
        switch (*p_) {
        // depth sets the expected indentation and nesting counts the containers opened in this
        // scan, so text from deep inside a document can start at a high depth with nesting 0.
        // Adding one before the check makes the outermost container count as one.
        case '{': return object(depth, nesting + 1);
        case '[': return array(depth, nesting + 1);
        case '"': return string();
        case 'n': return literal("null", 4);
        case 't': return literal("true", 4);
        case 'f': return literal("false", 5);
        // Stray bytes, blanks included, also land here; number() consumes none of them and fails
        // on the empty run.
        default: return number();
        }
    }

    const char* position() const { return p_; }

private:
    bool literal(const char* word, size_t n) {
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // A line break and the indentation of `depth` open containers.
    bool newline(int depth) {
        // At depth 2 this is five bytes, the line break and four spaces. Surplus spaces are not
        // noticed here, but the caller then finds a blank where a value, quote or bracket must
        // stand and fails.
        const size_t n = 1 + 2 * size_t(depth);
        if (size_t(end_ - p_) < n || *p_ != '\n') return false;
        for (size_t i = 1; i < n; ++i)
            if (p_[i] != ' ') return false;
        p_ += n;
        return true;
    }

    bool string() {
        ++p_;  // opening quote
        for (;;) {
            // Jumps over the plain run in one step. Without a further quote, backslash or control
            // character the cursor lands on end_, which means the string is not closed.
            p_ += findJsonEscape(p_, size_t(end_ - p_));
            if (p_ >= end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\' || end_ - p_ < 2) return false;  // raw control character
            switch (p_[1]) {
            case '"':
            case '\\':
            case 'n':
            case 'r':
            case 't':
            case 'b':
            case 'f': p_ += 2; continue;
            case 'u': {
                // Only control characters without a short form, in lower-case hex.
                if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
                const char hi = p_[4], lo = p_[5];
                if (hi != '0' && hi != '1') return false;
                int low;
                if (lo >= '0' && lo <= '9')
                    low = lo - '0';
                else if (lo >= 'a' && lo <= 'f')
                    low = lo - 'a' + 10;
                else
                    return false;
                const int code = (hi - '0') * 16 + low;
                if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
                p_ += 6;
                continue;
            }
            default: return false;
            }
        }
    }

    bool number() {
        const char* start = p_;
        bool fraction = false;
        // Collects number characters loosely, without regard to their order; the conversions below
        // decide whether the run is a number at all.
        while (p_ < end_) {
            const char c = *p_;
            if (c == '.' || c == 'e' || c == 'E')
                fraction = true;
            else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9')))
                break;
            ++p_;
        }
        const std::string_view text(start, size_t(p_ - start));
        if (text.empty()) return false;
        // A float passes only if it survives the round trip: 1.50 reads as 1.5, whose repr is
        // shorter, so it is refused. A value out of double range already fails in from_chars.
        if (fraction) {
            double d = 0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), d);
            if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
            return pythonFloatRepr(d) == text;
        }
        int64_t i = 0;
        // The same round trip for integers refuses 007 and -0, which come back as 7 and 0.
        // Integers outside int64 end with an out-of-range error and so count as not canonical.
        const auto res = std::from_chars(text.data(), text.data() + text.size(), i);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
        // The longest int64 text has 20 characters, so to_chars cannot run out of room and its
        // error code needs no check.
        char back[24];
        const auto out = std::to_chars(back, back + sizeof back, i);
        return std::string_view(back, size_t(out.ptr - back)) == text;
    }

    bool array(int depth, int nesting) {
        if (nesting > maxNesting_) return false;
        ++p_;
        // An empty container has no line break inside, so this must be tested before newline()
        // demands one.
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!newline(depth + 1) || !value(depth + 1, nesting)) return false;
            // After a comma the loop insists on another indented element, which rules out a
            // trailing comma.
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (!newline(depth) || p_ >= end_ || *p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    bool object(int depth, int nesting) {
        if (nesting > maxNesting_) return false;
        ++p_;
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // Canonical keys have one spelling each, so repeated keys (which a
        // reader folds) show as equal texts.
        std::vector<std::string_view> keys;
        for (;;) {
            if (!newline(depth + 1) || p_ >= end_ || *p_ != '"') return false;
            const char* keyStart = p_;
            if (!string()) return false;
            // The views include the quotes and point into the scanned text, so no key is copied.
            keys.emplace_back(keyStart, size_t(p_ - keyStart));
            if (end_ - p_ < 2 || p_[0] != ':' || p_[1] != ' ') return false;
            p_ += 2;
            if (!value(depth + 1, nesting)) return false;
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (!newline(depth) || p_ >= end_ || *p_ != '}') return false;
            ++p_;
            return distinct(keys);
        }
    }

    // Up to 16 keys are compared pairwise, at most 120 comparisons, which avoids building a hash
    // set for small objects. Larger objects go through the set, where a repeated key makes it
    // smaller than the list.
    static bool distinct(const std::vector<std::string_view>& keys) {
        if (keys.size() <= 16) {
            for (size_t i = 1; i < keys.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (keys[i] == keys[j]) return false;
            return true;
        }
        std::unordered_set<std::string_view> seen(keys.begin(), keys.end());
        return seen.size() == keys.size();
    }

    const char* p_;
    const char* end_;
    int maxNesting_;
};

}  // namespace

// Text after the value is allowed; the returned length tells the caller where it starts. An
// accepted value has at least one byte, so 0 can only mean failure.
size_t canonicalJsonLength(std::string_view text, int depth, int maxNesting) {
    CanonicalScanner scanner(text, maxNesting);
    if (!scanner.value(depth, 0)) return 0;
    return size_t(scanner.position() - text.data());
}

// The empty test is needed because a failed scan returns 0, which would equal the size of an empty
// text. Comparing lengths refuses anything after the value, even a final line break. UTF-8 needs
// its own check, since the scanner lets non-ASCII bytes in strings pass unexamined.
bool isCanonicalJson(std::string_view text, int depth, int maxNesting) {
    return !text.empty() && canonicalJsonLength(text, depth, maxNesting) == text.size() && isValidUtf8(text);
}

// ---------------------------------------------------------------------------
// Extent of a value

namespace {

// Past the closing quote of the string that opens at `p`, or nullptr.
const char* skipString(const char* p, const char* end) {
    ++p;
    while (p < end) {
        p += findJsonEscape(p, size_t(end - p));
        if (p >= end) return nullptr;
        if (*p == '"') return p + 1;
        if (*p == '\\')
            p += 2;
        else
            ++p;  // a raw control character: invalid, left to the parser
    }
    return nullptr;
}

}  // namespace

size_t jsonValueLength(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin;
    if (p >= end) return 0;
    if (*p == '"') {
        const char* q = skipString(p, end);
        return q ? size_t(q - begin) : 0;
    }
    if (*p != '{' && *p != '[') {
        // A number or word has no closing mark, so it ends at the next separator, bracket or
        // blank, or at the end of the text. Text that begins with a separator gives 0.
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            ++p;
        return size_t(p - begin);
    }
    // Both bracket kinds share one counter, so mismatched pairs are not detected. In {"a":[1]} it
    // runs 1, 2, 1, 0 and the result is 9. Strings are skipped whole, so brackets inside them do
    // not count. The first byte is an opening bracket, so the counter is at least 1 before any
    // decrement.
    size_t open = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = skipString(p, end);
            if (!p) return 0;
            continue;
        }
        if (c == '{' || c == '[')
            ++open;
        else if (c == '}' || c == ']') {
            if (--open == 0) return size_t(p + 1 - begin);
        }
        ++p;
    }
    return 0;
}

}  // namespace saku
