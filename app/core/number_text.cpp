#include "core/number_text.h"

#include <QRegularExpression>
#include <charconv>

namespace saku {

bool readYenText(const QString& text, std::optional<int64_t>& amount) {
    // Full-width digits, signs and commas become their ASCII forms.
    QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (t.endsWith(QStringLiteral("円"))) t = t.chopped(1).trimmed();
    if (t.isEmpty()) {
        if (!text.trimmed().isEmpty()) return false;  // "円" alone
        amount = std::nullopt;
        return true;
    }
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(?:[0-9]+|[0-9]{1,3}(?:,[0-9]{3})+)$"));
    if (!pattern.match(t).hasMatch()) return false;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    if (!ok) return false;  // beyond the range of a whole number
    amount = int64_t(value);
    return true;
}

}  // namespace saku
