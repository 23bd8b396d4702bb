#pragma once

// A small JSON value tree plus the canonical text writer of the data file.
//
// Reading goes through simdjson and builds the tree; writing streams tokens
// through a JsonWriter, either into text that is byte-identical to Python's
// json.dumps(value, indent=2, ensure_ascii=False) or into a tree.

#include "core/json_text.h"
#include "platform/byte_sink.h"
#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace saku {

class Json;
class JsonText;
using JsonArray = std::vector<Json>;
using JsonMember = std::pair<std::string, Json>;
using JsonObject = std::vector<JsonMember>;  // members in document order

// An integer that does not fit int64 (kept as its decimal text).
struct JsonBigInt {
    std::string digits;
    bool operator==(const JsonBigInt&) const = default;
};

class Json {
public:
    enum class Type { Null, Bool, Int, BigInt, Double, String, Array, Object };

    Json() = default;  // null
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(int i) : v_(int64_t(i)) {}
    Json(int64_t i) : v_(i) {}
    Json(double d) : v_(d) {}
    Json(JsonBigInt b) : v_(std::move(b)) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(const QString& s) : v_(s.toStdString()) {}
    Json(JsonArray a) : v_(std::move(a)) {}
    Json(JsonObject o) : v_(std::move(o)) {}

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }  // fits int64
    bool isInteger() const { return type() == Type::Int || type() == Type::BigInt; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    bool asBool() const { return std::get<bool>(v_); }
    int64_t asInt() const { return std::get<int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    // Any number as a double (big integers through their text).
    double toDouble() const;
    const JsonBigInt& asBigInt() const { return std::get<JsonBigInt>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    std::string& asString() { return std::get<std::string>(v_); }
    QString toQString() const { return QString::fromStdString(asString()); }
    const JsonArray& asArray() const { return std::get<JsonArray>(v_); }
    JsonArray& asArray() { return std::get<JsonArray>(v_); }
    const JsonObject& asObject() const { return std::get<JsonObject>(v_); }
    JsonObject& asObject() { return std::get<JsonObject>(v_); }

    // Object member lookup (first match); nullptr when absent or not an object.
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    // Sets a member, replacing the value of an existing key in place.
    void set(std::string_view key, Json value);

    bool operator==(const Json& o) const = default;

private:
    std::variant<std::monostate, bool, int64_t, JsonBigInt, double, std::string, JsonArray, JsonObject> v_;
};

// Parses JSON text. Throws JsonParseError for text that is not valid UTF-8 or
// not JSON. Duplicate keys keep the last value at the first key's position.
class JsonParseError : public Error {
public:
    using Error::Error;
};
// The text may well be valid JSON, but a limit of the reader stopped it: not
// enough memory, a document above the reader's size limit, nesting deeper
// than `maxDepth`, or a number the reader cannot hold. Whoever owns the file
// must not treat it as damaged.
class JsonLimitError : public JsonParseError {
public:
    using JsonParseError::JsonParseError;
};

// Deepest nesting of arrays and objects that the readers accept (the top
// level counts as one).
inline constexpr size_t kJsonMaxDepth = 1024;

Json parseJson(std::string_view text, size_t maxDepth = kJsonMaxDepth);
// Reads and parses a whole file; the raw text is released before the tree is
// built so peak memory stays near twice the file size. Throws Error when the
// file cannot be read or is not a regular file (it is never opened then, so
// a pipe cannot block the reader), JsonParseError when it is not valid.
Json parseJsonFile(const QString& path, size_t maxDepth = kJsonMaxDepth);

// Streams tokens. Containers are opened and closed explicitly; inside an
// object every value is preceded by key().
class JsonWriter {
public:
    virtual ~JsonWriter() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void key(std::string_view k) = 0;
    virtual void null() = 0;
    virtual void boolean(bool b) = 0;
    virtual void integer(int64_t i) = 0;
    virtual void number(double d) = 0;
    virtual void string(std::string_view s) = 0;
    // A whole value tree.
    virtual void value(const Json& v);
    // A value kept as canonical text; writers other than the canonical one
    // parse it.
    virtual void raw(const JsonText& v);

    void string(const QString& s) {
        const QByteArray u = s.toUtf8();
        string(std::string_view(u.constData(), size_t(u.size())));
    }
    void key(const char* k) { key(std::string_view(k)); }
    void string(const char* s) { string(std::string_view(s)); }
    void string(const std::string& s) { string(std::string_view(s)); }
};

// Canonical text: two-space indentation, ", " free separators as Python's
// indent mode writes them (",", ": "), "[]" and "{}" for empty containers,
// only quote, backslash and control characters escaped, floats as Python's
// repr, no final line break.
class CanonicalJsonWriter : public JsonWriter {
public:
    explicit CanonicalJsonWriter(ByteSink& sink);
    // Never throws and never writes: bytes not yet flushed are dropped, so
    // finish with flush(), which is where the sink's errors surface.
    ~CanonicalJsonWriter() override;
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    void key(std::string_view k) override;
    void null() override;
    void boolean(bool b) override;
    void integer(int64_t i) override;
    void number(double d) override;
    void string(std::string_view s) override;
    void value(const Json& v) override;
    // Copies the text as it is when it was made for the current depth, and
    // re-indents its line breaks otherwise.
    void raw(const JsonText& v) override;
    using JsonWriter::key;
    using JsonWriter::string;
    // Writes buffered bytes to the sink.
    void flush();

private:
    friend std::string toCanonicalJson(const Json& v, int depth);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Builds a Json tree from the token stream.
class JsonTreeBuilder : public JsonWriter {
public:
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    void key(std::string_view k) override;
    void null() override;
    void boolean(bool b) override;
    void integer(int64_t i) override;
    void number(double d) override;
    void string(std::string_view s) override;
    void value(const Json& v) override;
    using JsonWriter::key;
    using JsonWriter::string;
    Json take();

private:
    void put(Json v);
    std::vector<Json> stack_;
    std::vector<std::string> keys_;
    Json result_;
};

// Canonical text of a tree.
std::string toCanonicalJson(const Json& v);
// Canonical text of a tree as it stands inside `depth` open containers.
std::string toCanonicalJson(const Json& v, int depth);

// Length of the canonical JSON value that starts at `text`, written inside
// `depth` open containers, or 0 when the text there is not exactly what
// CanonicalJsonWriter writes for the value it holds (other spacing, escapes or
// number forms, repeated keys, nesting beyond `maxNesting` containers). UTF-8
// is not checked here.
size_t canonicalJsonLength(std::string_view text, int depth, int maxNesting);
// Whether the whole text is one canonical value at `depth`, valid UTF-8 included.
bool isCanonicalJson(std::string_view text, int depth, int maxNesting = int(kJsonMaxDepth));
// Length of the JSON value that starts at `text` by its brackets and quotes
// alone (no validation), or 0 when it does not end inside the text.
size_t jsonValueLength(std::string_view text);
// Index of the first byte that a JSON string must escape (quote, backslash,
// control character), or `size`.
size_t findJsonEscape(const char* s, size_t size);
// Whether the bytes are valid UTF-8.
bool isValidUtf8(std::string_view text);
// A number value as plain decimal digits: never with an exponent (1e16 gives
// "10000000000000000", 1e-5 gives "0.00001"). Numbers kept as written with
// an exponent beyond ±4000 stay as written. Empty for values that are not
// numbers.
std::string numberText(const Json& v);

// Python's repr() of a float.
std::string pythonFloatRepr(double d);

}  // namespace saku
