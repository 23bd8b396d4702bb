/*
 * Shares one immutable text among copies of a JSON value and re-indents it on demand, which lets
 * values held at different depths be compared without a tree.
 */
#include "core/json_text.h"

#include <algorithm>

namespace saku {

namespace {

const std::shared_ptr<const std::string>& emptyObjectText() {
    static const auto text = std::make_shared<const std::string>("{}");
    return text;
}

}  // namespace

JsonText::JsonText() : text_(emptyObjectText()) {}

JsonText JsonText::fromCanonical(std::string text, int depth) {
    JsonText t;
    t.text_ = std::make_shared<const std::string>(std::move(text));
    t.depth_ = depth;
    return t;
}

std::string JsonText::textAt(int depth) const {
    const std::string& s = *text_;
    if (depth == depth_) return s;
    // Line breaks occur in canonical text only between items, each followed
    // by two blanks per open container; strings hold theirs escaped.
    const size_t drop = size_t(2 * depth_);
    // A negative depth is treated as 0.
    const std::string indent(size_t(2 * std::max(depth, 0)), ' ');
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    size_t from = 0;
    for (;;) {
        const size_t nl = s.find('\n', from);
        if (nl == std::string::npos) {
            out.append(s, from, std::string::npos);
            return out;
        }
        out.append(s, from, nl + 1 - from);
        out += indent;
        // Skips the old indent: going from depth 2 to 1 drops four blanks and writes two. The min
        // keeps `from` inside the text, since append throws on a start beyond its end.
        from = std::min(s.size(), nl + 1 + drop);
    }
}

bool JsonText::operator==(const JsonText& o) const {
    if (text_ == o.text_ && depth_ == o.depth_) return true;
    if (depth_ == o.depth_) return *text_ == *o.text_;
    return textAt(0) == o.textAt(0);
}

}  // namespace saku
