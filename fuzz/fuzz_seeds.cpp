// Writes a starting corpus for fuzz_package into DIR: a few valid packages
// and one broken package per format rule.

#include "package_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace saku::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    // True only when the file was opened and every byte was accepted by write(), so the sum below
    // counts just those seeds.
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        return f.write(bytes) == bytes.size();
    };

    Package plain;
    Package rich;
    // This id, the ids c-1 and c-2 and the site name 南港 also occur in the baseline that
    // fuzz_package sets up. Change them in both places, or the automatic links find nothing to
    // match.
    rich.personId = QStringLiteral("8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9d");
    PackageSite site;
    site.siteName = QStringLiteral("南港");
    site.photos = {PackagePhoto{}, PackagePhoto{}};
    site.photos[1].bytes = fakeJpeg(2);
    site.companions = {QStringLiteral("田中")};
    PackageSite second;
    second.companionDetails = {
        {QStringLiteral("c-1"), QStringLiteral("鈴木"), QStringLiteral("employee"), {}, 30},
        {QStringLiteral("c-2"), QStringLiteral("佐藤"), QStringLiteral("externalSupport"), QStringLiteral("東和"), 60}};
    rich.reports[0].sites = {site, second};
    rich.reports.push_back(PackageReport{});
    Package empty;
    // A new Package already holds a report, as the use of reports[0] above relies on, so the
    // package without reports has to be emptied explicitly.
    empty.reports.clear();

    int written = 0;
    written += put(QStringLiteral("valid-plain"), plain.bytes());
    written += put(QStringLiteral("valid-rich"), rich.bytes());
    written += put(QStringLiteral("valid-empty"), empty.bytes());
    int n = 0;
    // Numbered from 1 and padded to two digits: broken-01, broken-02. The number follows the order
    // of brokenPackages(), so inserting a rule there shifts the later names.
    for (const BrokenPackage& b : brokenPackages())
        written += put(QStringLiteral("broken-%1").arg(++n, 2, 10, QLatin1Char('0')), b.bytes);
    std::printf("%d seeds written to %s\n", written, qPrintable(dir.path()));
    return 0;
}
