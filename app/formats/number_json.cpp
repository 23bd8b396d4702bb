// JSON numbers as plain decimal text.

#include "formats/json.h"

#include <charconv>
#include <string>

namespace saku {

namespace {

// Moves the decimal point of a number text written with an exponent.
std::string withoutExponent(const std::string& text) {
    const size_t e = text.find_first_of("eE");
    // Text without an exponent is returned untouched, so trailing zeros or a minus before a zero
    // stay there.
    if (e == std::string::npos) return text;
    long exponent = 0;
    const char* first = text.data() + e + 1;
    // from_chars accepts a leading minus but not a plus, so "1e+16" would fail to parse without
    // this step.
    if (*first == '+') ++first;
    const auto res = std::from_chars(first, text.data() + text.size(), exponent);
    // The bound caps the zeros added below at a few thousand; beyond it the text keeps its
    // exponent.
    if (res.ec != std::errc() || exponent > 4000 || exponent < -4000) return text;
    std::string mantissa = text.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits = mantissa;
    // Counts the digits left of the decimal point; with no point written, that is all of them.
    long point = long(mantissa.size());
    if (const size_t dot = mantissa.find('.'); dot != std::string::npos) {
        digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
        point = long(dot);
    }
    // "1.5e-3" has digits "15" and point 1 - 3 = -2, giving "0.0015"; "1.5e3" has point 4, giving
    // "1500".
    point += exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(size_t(-point), '0') + digits;
    } else if (point >= long(digits.size())) {
        out = digits + std::string(size_t(point - long(digits.size())), '0');
    } else {
        out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    // Leading zeros of the integer part ("00.5" from "0.05e1") and trailing
    // zeros of a fraction that moved ("1.50" from "0.150e1") go.
    const size_t firstDigit = out.find_first_not_of('0');
    if (firstDigit != std::string::npos && firstDigit > 0)
        out.erase(0, out[firstDigit] == '.' ? firstDigit - 1 : firstDigit);
    // Only a fraction may lose trailing zeros; those of "1500" carry value.
    if (out.find('.') != std::string::npos) {
        while (out.size() > 1 && out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // Zero with any accepted exponent, such as "0e5", becomes a single "0", and the next line
    // drops its minus.
    if (out.empty() || out.find_first_not_of("0.") == std::string::npos) out.assign(1, '0');
    return negative && out != "0" ? "-" + out : out;
}

}  // namespace

std::string numberText(const Json& v) {
    switch (v.type()) {
    case Json::Type::Int: return std::to_string(v.asInt());
    case Json::Type::BigInt: return withoutExponent(v.asBigInt().digits);
    case Json::Type::Double: return withoutExponent(pythonFloatRepr(v.asDouble()));
    // Any other type gives an empty text, not an error.
    default: return {};
    }
}

}  // namespace saku
