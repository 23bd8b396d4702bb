#pragma once

// One JSON object on one line, as the --json output of the commands prints
// it: members in the order they are added, no blanks, texts escaped as the
// data file escapes them.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku::cli {

class JsonLine {
public:
    JsonLine& text(const char* key, const QString& value);
    // null when absent
    JsonLine& text(const char* key, const std::optional<QString>& value);
    JsonLine& texts(const char* key, const QStringList& values);
    JsonLine& integers(const char* key, const std::vector<int64_t>& values);
    JsonLine& integer(const char* key, int64_t value);
    // null when absent
    JsonLine& integer(const char* key, const std::optional<int64_t>& value);
    JsonLine& boolean(const char* key, bool value);

    QString str() const { return QLatin1Char('{') + body_ + QLatin1Char('}'); }

private:
    JsonLine& member(const char* key, const QString& json);

    QString body_;
};

}  // namespace saku::cli
