// Every record's JSON reader and writer.

#include "core/models.h"
#include "formats/json.h"

#include <QByteArray>
#include <cmath>

namespace saku {

namespace {

// Being noreturn lets value-returning helpers such as integerValue and enumOr end on it, and lets
// requiredText use its pointer straight after the null check.
[[noreturn]] void fail(const char* key, const char* problem) {
    throw DataFormatError(QStringLiteral("データの形式が正しくありません（%1: %2）")
                              .arg(QString::fromUtf8(key), QString::fromUtf8(problem)));
}

// Hands its argument back so that it can wrap one, as in fromJson(object(e, key)). There it runs
// before the record's own check, so an entry that is no object is reported under the list's key,
// "sites", rather than as "site".
const Json& object(const Json& o, const char* what) {
    if (!o.isObject()) fail(what, "オブジェクトではありません");
    return o;
}

// The member's value, or nullptr when the key is missing or holds null.
const Json* member(const Json& o, const char* key) {
    // Folding null into missing here means that the required readers reject an explicit null and
    // the optional ones take their fallback, without testing for it themselves. The pointer leads
    // into `o` and is valid as long as that tree is.
    const Json* v = o.find(key);
    return (v && !v->isNull()) ? v : nullptr;
}

// Converts by length, not up to a terminator, so a NUL inside the string does not cut it short.
QString text(const Json& v) { return QString::fromUtf8(v.asString().data(), qsizetype(v.asString().size())); }

// Tests presence and type; an empty string passes.
QString requiredText(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) fail(key, "必須の値がありません");
    if (!v->isString()) fail(key, "文字列ではありません");
    return text(*v);
}

// The fallback stands in for a missing or null member. An empty string is returned as it is, and a
// value of another type fails instead of falling back.
QString textOr(const Json& o, const char* key, const QString& fallback) {
    const Json* v = member(o, key);
    if (!v) return fallback;
    if (!v->isString()) fail(key, "文字列ではありません");
    return text(*v);
}

// Keeps "not there" apart from "empty": null gives nullopt, while "" gives a set but empty text.
std::optional<QString> optionalText(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return std::nullopt;
    if (!v->isString()) fail(key, "文字列ではありません");
    return text(*v);
}

// Whether a number lies beyond the 64-bit integer range: integers beyond 64
// bits and numbers beyond the double range are kept as their text.
bool beyondInt64(const Json& v) {
    if (v.type() == Json::Type::BigInt) return true;
    if (!v.isDouble()) return false;
    const double d = v.asDouble();
    // The upper bound is exclusive because 2^63 is a double but one more than the largest int64_t,
    // while -2^63 still fits. Written as a negation so that NaN, for which both comparisons are
    // false, counts as beyond.
    return !(d >= -9223372036854775808.0 && d < 9223372036854775808.0);
}

// Two kinds of failure leave here: a number too large for int64_t raises DataRangeError, to which
// recordList can add the entry's place, and anything else is a format error. A double within the
// range fails even when its fraction is zero.
int64_t integerValue(const Json& v, const char* key) {
    if (v.isInt()) return v.asInt();
    if (v.isNumber() && beyondInt64(v)) throw DataRangeError(QString::fromUtf8(key));
    fail(key, "整数ではありません");
}

int64_t requiredInt(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) fail(key, "必須の値がありません");
    return integerValue(*v, key);
}

std::optional<int64_t> optionalInt(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return std::nullopt;
    return integerValue(*v, key);
}

// A number of any form truncated toward zero.
int64_t truncatedNumber(const Json& v, const char* key) {
    if (v.isInt()) return v.asInt();
    if (!v.isNumber()) fail(key, "数値ではありません");
    // Has to come before the cast, since converting a double outside the int64_t range is
    // undefined. Within it, 7.9 gives 7 and -7.9 gives -7.
    if (beyondInt64(v)) throw DataRangeError(QString::fromUtf8(key));
    return int64_t(std::trunc(v.asDouble()));
}

DateTime requiredDateTime(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) fail(key, "必須の値がありません");
    if (!v->isString()) fail(key, "文字列ではありません");
    const auto parsed = DateTime::parse(std::string_view(v->asString()));
    // Text that does not parse is an error here, whereas lenientDateTime gives none for it.
    if (!parsed) fail(key, "日時として読み取れません");
    return *parsed;
}

// Whatever stands there, turned into text and parsed; none when it does not parse.
std::optional<DateTime> lenientDateTime(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return std::nullopt;
    if (v->isString()) return DateTime::parse(std::string_view(v->asString()));
    // A bare number such as 20240131 is handed to the parser as its digits, as if it had stood in
    // quotes.
    if (v->isInt()) return DateTime::parse(std::string_view(std::to_string(v->asInt())));
    if (v->type() == Json::Type::BigInt) return DateTime::parse(std::string_view(v->asBigInt().digits));
    return std::nullopt;  // fractions, booleans, containers never form a date-time text
}

// Null means missing, which the callers treat like an empty list; a value that is no array fails.
// The result points into `o`.
const JsonArray* optionalArray(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return nullptr;
    if (!v->isArray()) fail(key, "配列ではありません");
    return &v->asArray();
}

QStringList textList(const Json& o, const char* key) {
    QStringList out;
    if (const JsonArray* a = optionalArray(o, key)) {
        out.reserve(qsizetype(a->size()));
        for (const Json& e : *a) {
            // One element that is not a string, null included, refuses the whole list, and the
            // message names the list's key.
            if (!e.isString()) fail(key, "文字列でない要素があります");
            out.append(text(e));
        }
    }
    return out;
}

// Reads the entries in file order; a missing list gives an empty one. The first bad entry ends the
// reading, so a partial list is not returned.
template <typename Record>
std::vector<Record> recordList(const Json& o, const char* key) {
    std::vector<Record> out;
    if (const JsonArray* a = optionalArray(o, key)) {
        out.reserve(a->size());
        for (const Json& e : *a) {
            try {
                out.push_back(Record::fromJson(object(e, key)));
            } catch (const DataRangeError& inner) {
                // Entries before the failing one have been pushed, so out.size() is its zero-based
                // index: 2 for the third. In nested lists the error passes through here once per
                // level and gains one more place each time, innermost first.
                throw inner.inList(key, e, out.size());
            }
        }
    }
    return out;
}

// What the messages call the entries of a list.
QString entryLabel(std::string_view listKey) {
    static const std::pair<std::string_view, const char*> labels[] = {
        {"employees", "社員"},
        {"externalSupports", "外部応援"},
        {"externalSupportCompanies", "外部応援会社"},
        {"sites", "現場"},
        {"reports", "日報"},
        {"works", "作業"},
        {"companionDetails", "同行者"},
        {"photos", "写真"},
        {"issues", "確認事項"},
        {"audit", "操作履歴"},
        {"companyHolidays", "会社休日"},
    };
    for (const auto& [key, label] : labels)
        if (key == listKey) return QString::fromUtf8(label);
    // A key without a label is shown as it stands.
    return QString::fromUtf8(listKey.data(), qsizetype(listKey.size()));
}

// Matches the stored text against name(e), which the writers use as well, so those names are part
// of the file format and changing one would make existing files unreadable. A missing value takes
// the fallback; an unknown one fails.
template <typename Enum>
Enum enumOr(const Json& o, const char* key, const std::vector<Enum>& all, Enum fallback) {
    const Json* v = member(o, key);
    if (!v) return fallback;
    if (!v->isString()) fail(key, "文字列ではありません");
    for (Enum e : all)
        if (v->asString() == name(e)) return e;
    fail(key, "不明な値です");
}

// ---- writing helpers ----

void writeText(JsonWriter& w, const char* key, const QString& value) {
    w.key(key);
    w.string(value);
}

// An unset value is written as null instead of being left out, so the key is present either way;
// member() reads both forms alike.
void writeOptionalText(JsonWriter& w, const char* key, const std::optional<QString>& value) {
    w.key(key);
    if (value)
        w.string(*value);
    else
        w.null();
}

void writeOptionalInt(JsonWriter& w, const char* key, const std::optional<int64_t>& value) {
    w.key(key);
    if (value)
        w.integer(*value);
    else
        w.null();
}

void writeDateTime(JsonWriter& w, const char* key, const DateTime& value) {
    w.key(key);
    w.string(value.toIsoUtf8());
}

void writeOptionalDateTime(JsonWriter& w, const char* key, const std::optional<DateTime>& value) {
    w.key(key);
    if (value)
        w.string(value->toIsoUtf8());
    else
        w.null();
}

void writeTextList(JsonWriter& w, const char* key, const QStringList& values) {
    w.key(key);
    w.beginArray();
    for (const QString& v : values) w.string(v);
    w.endArray();
}

// Relies on Record::write putting out exactly one complete value per entry.
template <typename Record>
void writeList(JsonWriter& w, const char* key, const std::vector<Record>& values) {
    w.key(key);
    w.beginArray();
    for (const Record& r : values) r.write(w);
    w.endArray();
}

// Runs the record's own write against a tree builder in place of a text writer, so the tree and
// the written text come from one list of fields.
template <typename Record>
Json treeOf(const Record& r) {
    JsonTreeBuilder b;
    r.write(b);
    return b.take();
}

}  // namespace

// Returns a new error whose place has this entry put in front. A bad `rate` of employee e1 becomes
// 社員「e1」の rate.
DataRangeError DataRangeError::inList(const char* listKey, const Json& entry, size_t index) const {
    QString name;
    // The first of these that holds non-empty text names the entry. A companion detail is written
    // without "id", so it goes by "companionId", else by "name".
    for (const char* key : {"id", "companionId", "name"}) {
        const Json* v = entry.isObject() ? entry.find(key) : nullptr;
        if (!v || !v->isString() || v->asString().empty()) continue;
        QString text = v->toQString();
        // Cuts after 40 UTF-16 units, or after 39 when the 40th is the first half of a surrogate
        // pair, so that no character is split.
        if (text.size() > 40) text = text.left(text[39].isHighSurrogate() ? 39 : 40) + QStringLiteral("…");
        name = QStringLiteral("「%1」").arg(text);
        break;
    }
    // The index counts from zero and the message from one: index 2 reads （3件目）.
    if (name.isEmpty()) name = QStringLiteral("（%1件目）").arg(index + 1);
    // A field name stands apart from the Japanese text before it.
    const bool field = !place_.isEmpty() && place_.front().unicode() < 0x80;
    // At the innermost level the place is a field name and gets a space before it. One level
    // further out it begins with a Japanese label and is joined directly, as in 日報「r1」の作業「w1」の
    // start.
    return DataRangeError(entryLabel(listKey) + name + (field ? QStringLiteral("の ") : QStringLiteral("の")) + place_,
                          0);
}

// ---- Site ----

Site Site::fromJson(const Json& o) {
    // Tested here too, so that fromJson also holds up when it is called other than through
    // recordList.
    object(o, "site");
    Site s;
    s.id = requiredText(o, "id");
    s.name = requiredText(o, "name");
    s.address = textOr(o, "address", QString());
    // A site without a status counts as active; a status text that is not in the list is an error.
    s.status = enumOr(o, "status", allSiteStatuses(), SiteStatus::active);
    s.createdAt = requiredDateTime(o, "createdAt");
    s.aliases = textList(o, "aliases");
    return s;
}

// The keys have to match those in fromJson, and their order in the output is the order of these
// calls. The same holds for the other records.
void Site::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "name", name);
    writeText(w, "address", address);
    w.key("status");
    // Qualified because the member `name` hides the function of that name inside the class.
    w.string(saku::name(status));
    writeDateTime(w, "createdAt", createdAt);
    writeTextList(w, "aliases", aliases);
    w.endObject();
}

Json Site::toJson() const { return treeOf(*this); }

// ---- Employee ----

Employee Employee::fromJson(const Json& o) {
    object(o, "employee");
    Employee e;
    e.id = requiredText(o, "id");
    e.name = requiredText(o, "name");
    // A missing rate stays unset, which is distinct from a rate of 0, and is written back as null.
    e.rate = optionalInt(o, "rate");
    e.status = enumOr(o, "status", allEmployeeStatuses(), EmployeeStatus::active);
    e.mergedIntoPersonId = optionalText(o, "mergedIntoPersonId");
    e.createdAt = requiredDateTime(o, "createdAt");
    e.identities = textList(o, "identities");
    return e;
}

void Employee::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "name", name);
    writeOptionalInt(w, "rate", rate);
    w.key("status");
    w.string(saku::name(status));
    writeOptionalText(w, "mergedIntoPersonId", mergedIntoPersonId);
    writeDateTime(w, "createdAt", createdAt);
    writeTextList(w, "identities", identities);
    w.endObject();
}

Json Employee::toJson() const { return treeOf(*this); }

// ---- ExternalSupport ----

ExternalSupport ExternalSupport::fromJson(const Json& o) {
    object(o, "externalSupport");
    ExternalSupport s;
    s.id = requiredText(o, "id");
    s.name = requiredText(o, "name");
    s.affiliation = textOr(o, "affiliation", QString());
    // May be missing here. When the whole data set is read, convertLegacyCompanies fills it in
    // afterwards for a support with an affiliation.
    s.companyId = optionalText(o, "companyId");
    s.rate = optionalInt(o, "rate");
    s.status = enumOr(o, "status", allExternalSupportStatuses(), ExternalSupportStatus::active);
    s.mergedIntoPersonId = optionalText(o, "mergedIntoPersonId");
    s.identities = textList(o, "identities");
    s.createdAt = requiredDateTime(o, "createdAt");
    return s;
}

void ExternalSupport::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "name", name);
    writeText(w, "affiliation", affiliation);
    writeOptionalText(w, "companyId", companyId);
    writeOptionalInt(w, "rate", rate);
    w.key("status");
    w.string(saku::name(status));
    writeOptionalText(w, "mergedIntoPersonId", mergedIntoPersonId);
    writeTextList(w, "identities", identities);
    writeDateTime(w, "createdAt", createdAt);
    w.endObject();
}

Json ExternalSupport::toJson() const { return treeOf(*this); }

// ---- ExternalSupportCompany ----

ExternalSupportCompany ExternalSupportCompany::fromJson(const Json& o) {
    object(o, "externalSupportCompany");
    ExternalSupportCompany c;
    c.id = requiredText(o, "id");
    c.name = requiredText(o, "name");
    c.status = enumOr(o, "status", allExternalSupportCompanyStatuses(), ExternalSupportCompanyStatus::active);
    // Required of a company in the file; a company made by convertLegacyCompanies takes the date
    // of the support it was made for.
    c.createdAt = requiredDateTime(o, "createdAt");
    return c;
}

void ExternalSupportCompany::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "name", name);
    w.key("status");
    w.string(saku::name(status));
    writeDateTime(w, "createdAt", createdAt);
    w.endObject();
}

Json ExternalSupportCompany::toJson() const { return treeOf(*this); }

// ---- Photo ----

Photo Photo::fromJson(const Json& o) {
    object(o, "photo");
    Photo p;
    p.id = requiredText(o, "id");
    p.path = requiredText(o, "path");
    p.takenAt = requiredDateTime(o, "takenAt");
    p.description = textOr(o, "description", QString());
    return p;
}

void Photo::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "path", path);
    writeDateTime(w, "takenAt", takenAt);
    // Left out when empty. fromJson reads a missing description as empty, so the record comes back
    // the same, though a stored "" disappears at the next writing.
    if (!description.isEmpty()) writeText(w, "description", description);
    w.endObject();
}

Json Photo::toJson() const { return treeOf(*this); }

// ---- CompanionDetail ----

CompanionDetail CompanionDetail::fromJson(const Json& o) {
    object(o, "companionDetail");
    CompanionDetail c;
    c.companionId = optionalText(o, "companionId");
    c.name = textOr(o, "name", QString());
    // More lenient than enumOr: a type that is missing, not text or not recognised leaves
    // `unknown` and does not fail. Writing the record then stores `unknown` in place of the
    // unrecognised text.
    c.type = CompanionType::unknown;
    if (const Json* t = member(o, "type"); t && t->isString()) {
        for (CompanionType e : allCompanionTypes())
            if (t->asString() == saku::name(e)) c.type = e;
    }
    c.affiliation = textOr(o, "affiliation", QString());
    // Accepts a fraction and drops it, so 90.5 is read as 90 and written back as 90; when missing,
    // the member's default stays. `appliedRate` below has to be an integer.
    if (const Json* m = member(o, "workMinutes")) c.workMinutes = truncatedNumber(*m, "workMinutes");
    c.employeeId = optionalText(o, "employeeId");
    c.externalSupportId = optionalText(o, "externalSupportId");
    c.appliedRate = optionalInt(o, "appliedRate");
    return c;
}

void CompanionDetail::write(JsonWriter& w) const {
    w.beginObject();
    writeOptionalText(w, "companionId", companionId);
    writeText(w, "name", name);
    w.key("type");
    w.string(saku::name(type));
    writeText(w, "affiliation", affiliation);
    w.key("workMinutes");
    w.integer(workMinutes);
    writeOptionalText(w, "employeeId", employeeId);
    writeOptionalText(w, "externalSupportId", externalSupportId);
    writeOptionalInt(w, "appliedRate", appliedRate);
    w.endObject();
}

Json CompanionDetail::toJson() const { return treeOf(*this); }

// ---- Work ----

Work Work::fromJson(const Json& o) {
    object(o, "work");
    Work k;
    k.id = requiredText(o, "id");
    k.sourceSite = requiredText(o, "sourceSite");
    k.siteId = optionalText(o, "siteId");
    k.address = textOr(o, "address", QString());
    // These three have no default: a work without one of them is refused. Only presence and type
    // are checked here, not how the values relate to each other.
    k.start = requiredInt(o, "start");
    k.end = requiredInt(o, "end");
    k.breakMinutes = requiredInt(o, "breakMinutes");
    k.content = textOr(o, "content", QString());
    k.photoMemo = textOr(o, "photoMemo", QString());
    k.companions = textList(o, "companions");
    // A range error inside either list already carries the companion's or photo's place when it
    // leaves here; the list of works then puts the work in front.
    k.companionDetails = recordList<CompanionDetail>(o, "companionDetails");
    k.photos = recordList<Photo>(o, "photos");
    return k;
}

void Work::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "sourceSite", sourceSite);
    writeOptionalText(w, "siteId", siteId);
    writeText(w, "address", address);
    w.key("start");
    w.integer(start);
    w.key("end");
    w.integer(end);
    w.key("breakMinutes");
    w.integer(breakMinutes);
    writeText(w, "content", content);
    // Left out when empty, as with a photo's description, while the empty `content` and `address`
    // are written.
    if (!photoMemo.isEmpty()) writeText(w, "photoMemo", photoMemo);
    writeTextList(w, "companions", companions);
    writeList(w, "companionDetails", companionDetails);
    writeList(w, "photos", photos);
    w.endObject();
}

Json Work::toJson() const { return treeOf(*this); }

// ---- Report ----

namespace {
// The common part of both Report::fromJson forms. It does not look at the "original" member: the
// caller has to check that and pass the text to keep.
Report readReport(const Json& o, JsonText original) {
    Report r;
    r.id = requiredText(o, "id");
    r.personId = requiredText(o, "personId");
    r.employeeId = optionalText(o, "employeeId");
    r.worker = requiredText(o, "worker");
    r.date = requiredDateTime(o, "date");
    r.updatedAt = requiredDateTime(o, "updatedAt");
    r.receivedAt = requiredDateTime(o, "receivedAt");
    r.hash = requiredText(o, "hash");
    r.original = std::move(original);
    // Read by hand because recordList takes a missing list as empty, whereas a report has to have
    // "works". An empty array is accepted. Range errors get their place the same way as in
    // recordList.
    const Json* works = member(o, "works");
    if (!works) fail("works", "必須の値がありません");
    if (!works->isArray()) fail("works", "配列ではありません");
    r.works.reserve(works->asArray().size());
    for (const Json& e : works->asArray()) {
        try {
            r.works.push_back(Work::fromJson(object(e, "works")));
        } catch (const DataRangeError& inner) {
            throw inner.inList("works", e, r.works.size());
        }
    }
    r.appliedRate = optionalInt(o, "appliedRate");
    return r;
}

// Checks that the member is there and is an object, without looking at its content. The reference
// leads into `o`.
const Json& requiredOriginal(const Json& o) {
    const Json* v = member(o, "original");
    if (!v) fail("original", "必須の値がありません");
    if (!v->isObject()) fail("original", "オブジェクトではありません");
    return *v;
}
}  // namespace

Report Report::fromJson(const Json& o) {
    object(o, "report");
    // Turned into text once, here; write later passes that text on as it is and does not rebuild
    // it from a tree.
    return readReport(o, JsonText(requiredOriginal(o), kOriginalDepth));
}

Report Report::fromJson(const Json& o, JsonText original) {
    object(o, "report");
    // Called for its checks alone: the text handed in is what the report keeps, but the tree still
    // has to hold an object under "original".
    requiredOriginal(o);
    return readReport(o, std::move(original));
}

void Report::write(JsonWriter& w) const { write(w, original); }

// Writes the report with another text in the place of "original" and leaves the stored one
// unchanged. The form without that argument passes the report's own.
void Report::write(JsonWriter& w, const JsonText& otherOriginal) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "personId", personId);
    writeOptionalText(w, "employeeId", employeeId);
    writeText(w, "worker", worker);
    writeDateTime(w, "date", date);
    writeDateTime(w, "updatedAt", updatedAt);
    writeDateTime(w, "receivedAt", receivedAt);
    writeText(w, "hash", hash);
    w.key("original");
    // Goes in as prepared text, so it has to be one complete JSON value already.
    w.raw(otherOriginal);
    writeList(w, "works", works);
    writeOptionalInt(w, "appliedRate", appliedRate);
    w.endObject();
}

Json Report::toJson() const { return treeOf(*this); }

// ---- small records ----

CompanyHoliday CompanyHoliday::fromJson(const Json& o) {
    object(o, "companyHoliday");
    CompanyHoliday h;
    h.date = requiredDateTime(o, "date");
    // The default name is for a missing or null name; an empty one stays empty.
    h.name = textOr(o, "name", QStringLiteral("会社休日"));
    return h;
}

void CompanyHoliday::write(JsonWriter& w) const {
    w.beginObject();
    // Normalised on writing, not on reading, so the record in memory keeps the date as the file
    // gave it.
    writeDateTime(w, "date", localMidnight(date));
    writeText(w, "name", name);
    w.endObject();
}

Json CompanyHoliday::toJson() const { return treeOf(*this); }

// None of the four fields has a fallback, so an issue that lacks one makes the reading of its list
// fail.
Issue Issue::fromJson(const Json& o) {
    object(o, "issue");
    Issue i;
    i.id = requiredText(o, "id");
    i.file = requiredText(o, "file");
    i.reason = requiredText(o, "reason");
    i.at = requiredDateTime(o, "at");
    return i;
}

void Issue::write(JsonWriter& w) const {
    w.beginObject();
    writeText(w, "id", id);
    writeText(w, "file", file);
    writeText(w, "reason", reason);
    writeDateTime(w, "at", at);
    w.endObject();
}

Json Issue::toJson() const { return treeOf(*this); }

AuditEntry AuditEntry::fromJson(const Json& o) {
    object(o, "audit");
    AuditEntry a;
    a.at = requiredDateTime(o, "at");
    a.action = requiredText(o, "action");
    a.target = requiredText(o, "target");
    a.note = textOr(o, "note", QString());
    return a;
}

void AuditEntry::write(JsonWriter& w) const {
    w.beginObject();
    writeDateTime(w, "at", at);
    writeText(w, "action", action);
    writeText(w, "target", target);
    // Written even when empty, although fromJson would accept it missing.
    writeText(w, "note", note);
    w.endObject();
}

Json AuditEntry::toJson() const { return treeOf(*this); }

// ---- Data ----

namespace {

// Gives every support with an affiliation a company: the one its companyId
// names, else the first with that exact name, else a new "legacy-" company.
void convertLegacyCompanies(Data& d) {
    // Companies added for earlier supports are found by later ones. Two supports with the
    // affiliation "A社" and no matching company end up sharing one: the first creates it and the
    // second finds it by name.
    for (ExternalSupport& s : d.externalSupports) {
        // Without an affiliation the support is left alone, and its companyId stays as read.
        if (s.affiliation.isEmpty()) continue;
        // Held as a copy, because the push_back further down may move the vector's elements and a
        // pointer into it would dangle.
        std::optional<ExternalSupportCompany> company;
        // The id decides before the name, even when that company's name differs from the
        // affiliation. An id that matches no company falls through to the name search and is
        // overwritten at the end.
        for (const auto& c : d.externalSupportCompanies)
            if (s.companyId && c.id == *s.companyId) {
                company = c;
                break;
            }
        if (!company)
            for (const auto& c : d.externalSupportCompanies)
                if (c.name == s.affiliation) {
                    company = c;
                    break;
                }
        if (!company)
            company = ExternalSupportCompany(legacyCompanyId(s.affiliation), s.affiliation,
                                             ExternalSupportCompanyStatus::active, s.createdAt);
        // A newly made company may have an id that is already in the list under another name. Then
        // the existing entry stays, no second one with that id is added, and the support refers to
        // it.
        bool present = false;
        for (const auto& c : d.externalSupportCompanies)
            if (c.id == company->id) present = true;
        if (!present) d.externalSupportCompanies.push_back(*company);
        s.companyId = company->id;
    }
}

Data readData(const Json& o, std::vector<Report>* reports) {
    // Tested separately because the outermost value has no key for fail() to name.
    if (!o.isObject())
        throw DataFormatError(QStringLiteral("データの形式が正しくありません（オブジェクトではありません）"));
    Data d;
    d.employees = recordList<Employee>(o, "employees");
    d.externalSupports = recordList<ExternalSupport>(o, "externalSupports");
    d.externalSupportCompanies = recordList<ExternalSupportCompany>(o, "externalSupportCompanies");
    // Needs the supports and the companies, so it comes after both lists are read. It changes
    // both, which means that data just read can differ from its file.
    convertLegacyCompanies(d);
    d.sites = recordList<Site>(o, "sites");
    // When the caller brings the reports, they are moved in and the "reports" member of `o` is not
    // looked at, not even for its type.
    if (reports)
        d.reports = std::move(*reports);
    else
        d.reports = recordList<Report>(o, "reports");
    d.issues = recordList<Issue>(o, "issues");
    d.audit = recordList<AuditEntry>(o, "audit");
    d.companyHolidays = recordList<CompanyHoliday>(o, "companyHolidays");
    // These two dates are read leniently: one that cannot be parsed ends up unset and does not
    // keep the rest of the data from loading.
    d.introducedAt = lenientDateTime(o, "introducedAt");
    d.lastBackupAt = lenientDateTime(o, "lastBackupAt");
    // When the member is missing, the default that Data starts with stays. A fraction is cut off,
    // while the settings below have to be integers.
    if (const Json* m = member(o, "laborMinutesPerDay"))
        d.laborMinutesPerDay = truncatedNumber(*m, "laborMinutesPerDay");
    d.legalHolidayWeekday = optionalInt(o, "legalHolidayWeekday");
    d.weekStartWeekday = optionalInt(o, "weekStartWeekday");
    d.agreementYearStartMonth = optionalInt(o, "agreementYearStartMonth");
    d.officeName = optionalText(o, "officeName");
    return d;
}

}  // namespace

Data Data::fromJson(const Json& o) { return readData(o, nullptr); }
// `reports` is this call's own copy, so readData may empty it through the pointer.
Data Data::fromJson(const Json& o, std::vector<Report> reports) { return readData(o, &reports); }

// The {} makes an empty function, which tests false in the other write, so the reports go out with
// their own originals.
void Data::write(JsonWriter& w) const { write(w, {}); }

void Data::write(JsonWriter& w, const std::function<JsonText(const Report&)>& original) const {
    w.beginObject();
    writeList(w, "employees", employees);
    writeList(w, "externalSupports", externalSupports);
    writeList(w, "externalSupportCompanies", externalSupportCompanies);
    writeList(w, "sites", sites);
    if (original) {
        w.key("reports");
        w.beginArray();
        // Asks for the replacement text report by report while writing, so the texts need not all
        // be in memory at once; each one lives until its report is written.
        for (const Report& r : reports) r.write(w, original(r));
        w.endArray();
    } else {
        writeList(w, "reports", reports);
    }
    writeList(w, "issues", issues);
    writeList(w, "audit", audit);
    writeList(w, "companyHolidays", companyHolidays);
    // Both dates are written as null while unset, unlike the settings further down, which are left
    // out.
    writeOptionalDateTime(w, "introducedAt", introducedAt);
    writeOptionalDateTime(w, "lastBackupAt", lastBackupAt);
    w.key("laborMinutesPerDay");
    // Written in every case, so a file that lacked the value gains it at the next writing.
    w.integer(laborMinutesPerDay);
    // Written only once set, so that a file without them comes back as read.
    if (legalHolidayWeekday) writeOptionalInt(w, "legalHolidayWeekday", legalHolidayWeekday);
    if (weekStartWeekday) writeOptionalInt(w, "weekStartWeekday", weekStartWeekday);
    if (agreementYearStartMonth) writeOptionalInt(w, "agreementYearStartMonth", agreementYearStartMonth);
    if (officeName) writeOptionalText(w, "officeName", officeName);
    w.endObject();
}

Json Data::toJson() const { return treeOf(*this); }

}  // namespace saku
