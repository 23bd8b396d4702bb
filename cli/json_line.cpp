/*
 * Builds the text of a JSON object step by step: the typed adders turn their value into JSON and
 * pass it to member(), which appends it to body_ and returns the object for chaining. body_ holds
 * the members without braces, which str() adds.
 */
#include "json_line.h"

#include "formats/json.h"

namespace saku::cli {

namespace {

QString jsonString(const QString& text) {
    StringSink sink;
    CanonicalJsonWriter writer(sink);
    writer.string(text);
    // The sink is read next, so anything the writer still holds must be pushed out first.
    writer.flush();
    return QString::fromStdString(sink.out);
}

}  // namespace

JsonLine& JsonLine::member(const char* key, const QString& json) {
    // `json` is appended as it is and must already be valid JSON. Adding reports 3, then
    // possibleDuplicate false gives "reports":3,"possibleDuplicate":false with no leading comma.
    if (!body_.isEmpty()) body_ += QLatin1Char(',');
    body_ += jsonString(QString::fromLatin1(key)) + QLatin1Char(':') + json;
    return *this;
}

JsonLine& JsonLine::text(const char* key, const QString& value) { return member(key, jsonString(value)); }

JsonLine& JsonLine::text(const char* key, const std::optional<QString>& value) {
    return member(key, value ? jsonString(*value) : QStringLiteral("null"));
}

JsonLine& JsonLine::texts(const char* key, const QStringList& values) {
    QStringList items;
    for (const QString& v : values) items.append(jsonString(v));
    return member(key, QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
}

JsonLine& JsonLine::integers(const char* key, const std::vector<int64_t>& values) {
    QStringList items;
    for (int64_t v : values) items.append(QString::number(v));
    return member(key, QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
}

JsonLine& JsonLine::integer(const char* key, int64_t value) { return member(key, QString::number(value)); }

JsonLine& JsonLine::integer(const char* key, const std::optional<int64_t>& value) {
    return member(key, value ? QString::number(*value) : QStringLiteral("null"));
}

JsonLine& JsonLine::boolean(const char* key, bool value) {
    return member(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace saku::cli
