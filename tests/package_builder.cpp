/*
 * Builds .saku packages for tests, from plain structs to a JSON tree, then to bytes and to a file.
 * Each level of the tree has its own builder, and the outer ones call the inner ones. Because the
 * tree can be changed before it is turned into bytes, the accessors that reach a report, site
 * record or photo let a test spoil one spot. The table of broken packages works this way: each
 * case pairs the bytes of a bad file with the message expected for it and tells whether the whole
 * file or just a report is refused.
 */
#include "package_builder.h"

#include "formats/json.h"
#include "test_support.h"

#include <QDir>
#include <QUuid>

namespace saku::test {

namespace {

Json text(const QString& s) { return Json(s.toStdString()); }

// Leaves out `takenAt` when it is not set and `description` when it is empty. A `takenAt` that is
// set to an empty text is still written, so a test can tell the two apart.
Json photoJson(const PackagePhoto& p) {
    JsonObject o;
    o.reserve(4);
    o.emplace_back("id", text(p.id));
    o.emplace_back("sharedJpegBase64", Json(p.bytes.toBase64().toStdString()));
    if (p.takenAt) o.emplace_back("takenAt", text(*p.takenAt));
    if (!p.description.isEmpty()) o.emplace_back("description", text(p.description));
    return Json(std::move(o));
}

Json companionJson(const PackageCompanion& c) {
    JsonObject o;
    // Without an id the member is written as null, unlike the optional minutes of a site record,
    // which are left out.
    o.emplace_back("companionId", c.companionId ? text(*c.companionId) : Json());
    o.emplace_back("name", text(c.name));
    o.emplace_back("type", text(c.type));
    o.emplace_back("affiliation", text(c.affiliation));
    o.emplace_back("workMinutes", Json(c.workMinutes));
    return Json(std::move(o));
}

// Minutes that are not set and an empty photo memo leave no member behind; a start of 0 is set, so
// it is written. The three lists are written even when empty, so a reader finds an array in each
// of them.
Json siteJson(const PackageSite& s) {
    JsonObject o;
    o.reserve(11);
    o.emplace_back("id", text(s.id));
    o.emplace_back("siteName", text(s.siteName));
    o.emplace_back("siteAddress", text(s.address));
    if (s.startMinutes) o.emplace_back("startMinutes", Json(*s.startMinutes));
    if (s.endMinutes) o.emplace_back("endMinutes", Json(*s.endMinutes));
    if (s.breakMinutes) o.emplace_back("breakMinutes", Json(*s.breakMinutes));
    o.emplace_back("workContent", text(s.workContent));
    if (!s.photoMemo.isEmpty()) o.emplace_back("photoMemo", text(s.photoMemo));
    JsonArray photos;
    for (const PackagePhoto& p : s.photos) photos.push_back(photoJson(p));
    o.emplace_back("photos", Json(std::move(photos)));
    JsonArray companions;
    for (const QString& c : s.companions) companions.push_back(text(c));
    o.emplace_back("companions", Json(std::move(companions)));
    JsonArray details;
    for (const PackageCompanion& c : s.companionDetails) details.push_back(companionJson(c));
    o.emplace_back("companionDetails", Json(std::move(details)));
    return Json(std::move(o));
}

Json reportJson(const PackageReport& r) {
    JsonObject o;
    o.emplace_back("id", text(r.id));
    o.emplace_back("date", text(r.date));
    o.emplace_back("updatedAt", text(r.updatedAt));
    JsonArray sites;
    for (const PackageSite& s : r.sites) sites.push_back(siteJson(s));
    o.emplace_back("siteRecords", Json(std::move(sites)));
    o.emplace_back("appVersion", Json("1.4.2"));  // not interpreted, kept in the original
    return Json(std::move(o));
}

// The decoder's own message for text that is not JSON.
QString decoderMessage(const QByteArray& bytes) {
    // The expected text comes from the parser itself, so a new wording there needs no change in
    // the cases that use it.
    try {
        parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const JsonParseError& e) {
        return e.message();
    }
    // Reached when the bytes parse after all; the case would then carry an empty message.
    return QString();
}

}  // namespace

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The same seed and size give the same bytes. After the four leading bytes, byte i is the low byte
// of seed * 131 + i * 7: seed 2 at i = 4 gives 262 + 28 = 290, stored as 34. Seeds from 0 to 255
// differ from each other as soon as size is above 4. A size below 4 still gives four bytes. The
// content is no decodable picture.
QByteArray fakeJpeg(int seed, int size) {
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 4; i < size; ++i) bytes.append(char((seed * 131 + i * 7) & 0xFF));
    return bytes;
}

// Takes ids, name and reports from the struct, while type, schema version and export time are
// fixed. Nothing is generated here, so repeated calls on an unchanged package build the same tree.
Json Package::toJson() const {
    JsonObject person;
    person.emplace_back("personId", text(personId));
    person.emplace_back("name", text(name));
    JsonArray list;
    for (const PackageReport& r : reports) list.push_back(reportJson(r));
    JsonObject o;
    o.emplace_back("type", Json("saku"));
    o.emplace_back("schemaVersion", Json(1));
    o.emplace_back("packageId", text(packageId));
    o.emplace_back("exportedAt", Json("2024-05-03T19:00:00"));
    o.emplace_back("person", Json(std::move(person)));
    o.emplace_back("reports", Json(std::move(list)));
    return Json(std::move(o));
}

QByteArray Package::bytes() const { return packageText(toJson()); }

// Takes any tree, so one that was changed after toJson() can be written too. The bytes are copied,
// because the local string ends with the call.
QByteArray packageText(const Json& package) {
    const std::string s = toCanonicalJson(package);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// `bytes` need not be a package, and `name` may have any extension; the cases with broken files
// need both.
QString writePackage(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    writeFile(path, bytes);
    return path;
}

// Returns the element inside the tree, not a copy, so assigning to it changes the package. The
// reference ends when the reports array is replaced or grows. `reports` must still be an array
// with an element at `index`, so change inner parts before spoiling outer ones.
Json& reportObject(Json& package, size_t index) { return package.find("reports")->asArray().at(index); }

Json& siteRecord(Json& package, size_t report, size_t site) {
    return reportObject(package, report).find("siteRecords")->asArray().at(site);
}

// Goes through the report and the site record, so both must still be intact, and the record needs
// a photo at that index.
Json& packagePhoto(Json& package, size_t report, size_t site, size_t photo) {
    return siteRecord(package, report, site).find("photos")->asArray().at(photo);
}

std::vector<BrokenPackage> brokenPackages() {
    Package base;
    // One photo gives the photo cases something to spoil. The base is not changed after this.
    base.reports[0].sites[0].photos = {PackagePhoto{}};
    // These messages are written out by hand, so a new wording in the program has to be repeated
    // here.
    const QString kBroken = QStringLiteral("破損したファイルです");
    const QString kUnsupported = QStringLiteral("未対応の.saku形式です");
    const QString kMissing = QStringLiteral("必須情報が不足しています");
    const QString kReport = QStringLiteral("Report IDまたは現場情報が不正です");
    const QString kDate = QStringLiteral("日付が不正です");
    const QString kSite = QStringLiteral("現場の必須情報が不正です");
    const QString kPhotoId = QStringLiteral("写真IDが不正です");
    const QString kPhotoMissing = QStringLiteral("写真が欠損または大きすぎます");

    std::vector<BrokenPackage> out;
    // Starts from a fresh tree each time, so a change cannot leak into the next case. The file
    // name keeps the right extension, which leaves the change as the reason for the refusal.
    const auto changed = [&](const QString& rule, const QString& message, bool wholeFile,
                             const std::function<void(Json&)>& change) {
        Json tree = base.toJson();
        change(tree);
        out.push_back({rule, QStringLiteral("broken.saku"), packageText(tree), message, wholeFile});
    };
    // For cases about the file's name or about bytes that no tree could produce; these refuse the
    // whole file.
    const auto raw = [&](const QString& rule, const QString& name, const QByteArray& bytes, const QString& message) {
        out.push_back({rule, name, bytes, message, true});
    };

    // The file as a whole.
    raw(QStringLiteral("another extension"), QStringLiteral("report.json"), base.bytes(),
        QStringLiteral("拡張子が .saku ではありません"));
    raw(QStringLiteral("an extension after the package extension"), QStringLiteral("report.saku.bak"), base.bytes(),
        QStringLiteral("拡張子が .saku ではありません"));
    raw(QStringLiteral("no extension"), QStringLiteral("saku"), base.bytes(),
        QStringLiteral("拡張子が .saku ではありません"));
    // C3 opens a two-byte sequence, but 28 is a plain bracket and not a continuation byte. The
    // JSON around it is well formed, so the encoding is the only fault.
    const QByteArray notUtf8 = QByteArray("{\"type\": \"saku\", \"note\": \"\xC3\x28\"}");
    raw(QStringLiteral("malformed UTF-8"), QStringLiteral("broken.saku"), notUtf8, decoderMessage(notUtf8));
    const QByteArray truncated = base.bytes().left(base.bytes().size() / 2);
    raw(QStringLiteral("truncated JSON"), QStringLiteral("broken.saku"), truncated, decoderMessage(truncated));
    raw(QStringLiteral("empty file"), QStringLiteral("broken.saku"), QByteArray(), decoderMessage(QByteArray()));
    // This and the next text are valid JSON, so the parser has no complaint; the expected message
    // is about the top level not being an object.
    raw(QStringLiteral("top level is an array"), QStringLiteral("broken.saku"), "[]", kBroken);
    raw(QStringLiteral("top level is a string"), QStringLiteral("broken.saku"), "\"saku\"", kBroken);

    changed(QStringLiteral("type is another text"), kUnsupported, true, [](Json& t) { t.set("type", Json("SAKU")); });
    // Erases the member itself; the other cases named missing, such as the one for packageId, set
    // it to null instead.
    changed(QStringLiteral("type missing"), kUnsupported, true,
            [](Json& t) { std::erase_if(t.asObject(), [](const JsonMember& m) { return m.first == "type"; }); });
    changed(QStringLiteral("schemaVersion 2"), kUnsupported, true, [](Json& t) { t.set("schemaVersion", Json(2)); });
    changed(QStringLiteral("schemaVersion as text"), kUnsupported, true,
            [](Json& t) { t.set("schemaVersion", Json("1")); });
    changed(QStringLiteral("schemaVersion null"), kUnsupported, true, [](Json& t) { t.set("schemaVersion", Json()); });
    changed(QStringLiteral("packageId not a UUID"), kMissing, true, [](Json& t) { t.set("packageId", Json("pkg-1")); });
    changed(QStringLiteral("packageId missing"), kMissing, true, [](Json& t) { t.set("packageId", Json()); });
    // The third group starts with the version digit, here 9. The rest has the form of a UUID, so a
    // check of length and hex digits alone would let it pass.
    changed(QStringLiteral("packageId of version 9"), kMissing, true,
            [](Json& t) { t.set("packageId", Json("8c0b5b4e-7d1f-9a2b-8c3d-4e5f6a7b8c9d")); });
    changed(QStringLiteral("person not an object"), kMissing, true, [](Json& t) { t.set("person", Json("山田")); });
    changed(QStringLiteral("reports not an array"), kMissing, true,
            [](Json& t) { t.set("reports", Json(JsonObject{})); });
    changed(QStringLiteral("personId invalid"), QStringLiteral("不正な作成者IDです"), true,
            [](Json& t) { t.find("person")->set("personId", Json("abc")); });
    changed(QStringLiteral("personId missing"), QStringLiteral("不正な作成者IDです"), true,
            [](Json& t) { t.find("person")->set("personId", Json()); });

    // One report object.
    changed(QStringLiteral("report is not an object"), kBroken, false,
            [](Json& t) { reportObject(t) = Json("report"); });
    // The name belongs to the person, outside the reports, yet the refusal is expected for the
    // report and not for the file. An invalid personId, in contrast, refuses the whole file.
    changed(QStringLiteral("worker name is an object"), kBroken, false,
            [](Json& t) { t.find("person")->set("name", Json(JsonObject{})); });
    changed(QStringLiteral("report id is a number"), kReport, false,
            [](Json& t) { reportObject(t).set("id", Json(42)); });
    changed(QStringLiteral("report id not a UUID"), kReport, false,
            [](Json& t) { reportObject(t).set("id", Json("r-1")); });
    // The fourth group starts with 7, while the standard variant needs 8, 9, a or b there. The
    // version digit 4 is valid, so only the variant is wrong.
    changed(QStringLiteral("report id with wrong variant"), kReport, false,
            [](Json& t) { reportObject(t).set("id", Json("8c0b5b4e-7d1f-4a2b-7c3d-4e5f6a7b8c9d")); });
    changed(QStringLiteral("siteRecords missing"), kReport, false,
            [](Json& t) { reportObject(t).set("siteRecords", Json()); });
    changed(QStringLiteral("siteRecords an object"), kReport, false,
            [](Json& t) { reportObject(t).set("siteRecords", Json(JsonObject{})); });
    changed(QStringLiteral("date not a date"), kDate, false,
            [](Json& t) { reportObject(t).set("date", Json("5月3日")); });
    changed(QStringLiteral("date with a one-digit month"), kDate, false,
            [](Json& t) { reportObject(t).set("date", Json("2024-5-03")); });
    changed(QStringLiteral("updatedAt missing"), kDate, false,
            [](Json& t) { reportObject(t).set("updatedAt", Json()); });
    changed(QStringLiteral("site record not an object"), kBroken, false,
            [](Json& t) { siteRecord(t) = Json(JsonArray{}); });
    changed(QStringLiteral("site record id invalid"), kSite, false,
            [](Json& t) { siteRecord(t).set("id", Json("s1")); });
    // The blank name mixes a space, a tab and a full-width space, so trimming only ASCII blanks
    // would leave a character and miss the case.
    changed(QStringLiteral("site name blank"), kSite, false,
            [](Json& t) { siteRecord(t).set("siteName", Json(" \t　")); });
    changed(QStringLiteral("site name missing"), kSite, false, [](Json& t) { siteRecord(t).set("siteName", Json()); });
    changed(QStringLiteral("two site records with one id"), kSite, false, [](Json& t) {
        JsonArray& records = reportObject(t).find("siteRecords")->asArray();
        Json copy = records[0];
        // Without photos in the copy, the site record id is all that repeats; otherwise the
        // doubled photo ids could be the cause of the refusal.
        copy.set("photos", Json(JsonArray{}));
        records.push_back(copy);
    });
    changed(QStringLiteral("seven photos"), QStringLiteral("写真枚数が上限を超えています"), false, [](Json& t) {
        JsonArray photos;
        for (int i = 0; i < 7; ++i) {
            PackagePhoto p;
            // A different seed for each photo keeps the contents from being equal, so the number
            // of photos is what the case is about.
            p.bytes = fakeJpeg(i);
            photos.push_back(photoJson(p));
        }
        siteRecord(t).set("photos", Json(std::move(photos)));
    });
    changed(QStringLiteral("photos not an array"), kBroken, false,
            [](Json& t) { siteRecord(t).set("photos", Json("photo")); });
    changed(QStringLiteral("photo not an object"), kBroken, false, [](Json& t) { packagePhoto(t) = Json(7); });
    changed(QStringLiteral("photo id invalid"), kPhotoId, false,
            [](Json& t) { packagePhoto(t).set("id", Json("p1")); });
    // The id itself is well formed; it is refused because the site record already uses it.
    changed(QStringLiteral("photo id equals the site record id"), kPhotoId, false,
            [](Json& t) { packagePhoto(t).set("id", *siteRecord(t).find("id")); });
    changed(QStringLiteral("photo Base64 missing"), kPhotoMissing, false,
            [](Json& t) { packagePhoto(t).set("sharedJpegBase64", Json()); });
    changed(QStringLiteral("photo Base64 a number"), kPhotoMissing, false,
            [](Json& t) { packagePhoto(t).set("sharedJpegBase64", Json(12)); });
    changed(QStringLiteral("photo Base64 undecodable"), QStringLiteral("写真が破損しています"), false,
            [](Json& t) { packagePhoto(t).set("sharedJpegBase64", Json("not*base64")); });
    // The characters are all in the Base64 alphabet, but there are seven of them, and padded
    // Base64 comes in groups of four. The case before has a character outside the alphabet
    // instead.
    changed(QStringLiteral("photo Base64 of impossible length"), QStringLiteral("写真が破損しています"), false,
            [](Json& t) { packagePhoto(t).set("sharedJpegBase64", Json("QUJDRA=")); });
    changed(QStringLiteral("startMinutes as text"), kBroken, false,
            [](Json& t) { siteRecord(t).set("startMinutes", Json("480")); });
    changed(QStringLiteral("companions holds a number"), kBroken, false, [](Json& t) {
        // The first element is valid, so a check that looks only at the start of the list would
        // miss the number.
        siteRecord(t).set("companions", Json(JsonArray{Json("佐藤"), Json(3)}));
    });
    changed(QStringLiteral("companion detail not an object"), kBroken, false,
            [](Json& t) { siteRecord(t).set("companionDetails", Json(JsonArray{Json("佐藤")})); });
    changed(QStringLiteral("companion workMinutes as text"), kBroken, false, [](Json& t) {
        // The detail holds just a name and the minutes. The minutes look like a number but are
        // text, and must not be converted silently.
        siteRecord(t).set("companionDetails",
                          Json(JsonArray{Json(JsonObject{{"name", Json("佐藤")}, {"workMinutes", Json("30")}})}));
    });
    return out;
}

}  // namespace saku::test
