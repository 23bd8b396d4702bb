#pragma once

// Report packages (".saku") made in the tests: valid ones described field by
// field, and one broken package per format rule.

#include "formats/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace saku::test {

// A fresh random UUID version 4.
QString uuid();

// Bytes standing in for a JPEG file (distinct per seed).
QByteArray fakeJpeg(int seed, int size = 64);

struct PackagePhoto {
    QString id = uuid();
    QByteArray bytes = fakeJpeg(1);
    std::optional<QString> takenAt = QStringLiteral("2024-05-03T10:15:00");
    QString description;
};

struct PackageCompanion {
    std::optional<QString> companionId;
    QString name;
    QString type = QStringLiteral("unknown");
    QString affiliation;
    int workMinutes = 0;
};

struct PackageSite {
    QString id = uuid();
    QString siteName = QStringLiteral("本町ビル");
    QString address;
    std::optional<int> startMinutes, endMinutes, breakMinutes;  // left out when unset
    QString workContent;
    QString photoMemo;
    std::vector<PackagePhoto> photos;
    QStringList companions;
    std::vector<PackageCompanion> companionDetails;
};

struct PackageReport {
    QString id = uuid();
    QString date = QStringLiteral("2024-05-03");
    QString updatedAt = QStringLiteral("2024-05-03T18:00:00");
    std::vector<PackageSite> sites{PackageSite{}};
};

struct Package {
    QString packageId = uuid();
    QString personId = uuid();
    QString name = QStringLiteral("山田太郎");
    std::vector<PackageReport> reports{PackageReport{}};

    Json toJson() const;
    QByteArray bytes() const;  // UTF-8 JSON text
};

// The JSON text of a package tree.
QByteArray packageText(const Json& package);

// Writes bytes to dir/name and returns the path.
QString writePackage(const QString& dir, const QString& name, const QByteArray& bytes);

// The report objects of a package tree, for changes in place.
Json& reportObject(Json& package, size_t index = 0);
Json& siteRecord(Json& package, size_t report = 0, size_t site = 0);
Json& packagePhoto(Json& package, size_t report = 0, size_t site = 0, size_t photo = 0);

// One package that breaks one rule, with the message that the rule gives.
struct BrokenPackage {
    QString rule;
    QString fileName;  // the package's file name
    QByteArray bytes;  // the package's content
    QString message;   // the one expected error message
    bool wholeFile;    // fails before its reports are reached
};

// A broken package for every format rule, each built from a valid package
// (one report, one site record with one photo).
std::vector<BrokenPackage> brokenPackages();

}  // namespace saku::test
