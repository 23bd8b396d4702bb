#pragma once

// JSON values kept as their canonical text inside the records. The tree
// form and the canonical writer are the JSON engine's (formats/json.h),
// which defines the members that build or read a tree.

#include <memory>
#include <string>
#include <string_view>

namespace saku {

class Json;

// An immutable JSON value held as its canonical text, the way
// CanonicalJsonWriter writes it inside `depth` open containers. Copies share
// the text, so holding large values this way costs their text once and
// copying a record that holds one stays cheap. The tree is built only on
// request.
class JsonText {
public:
    JsonText();  // the empty object
    // The canonical text of a tree.
    explicit JsonText(const Json& value, int depth = 0);
    // Takes text that is already canonical at `depth` (see isCanonicalJson).
    static JsonText fromCanonical(std::string text, int depth);

    std::string_view text() const { return *text_; }
    int depth() const { return depth_; }
    // The value tree; throws JsonParseError only for text that did not come
    // from the canonical writer.
    Json parse() const;
    Json operator*() const;
    // The text re-indented for another depth.
    std::string textAt(int depth) const;
    // The same value (texts compared at one depth).
    bool operator==(const JsonText& o) const;

private:
    std::shared_ptr<const std::string> text_;
    int depth_ = 0;
};

}  // namespace saku
