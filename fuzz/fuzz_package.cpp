// Feeds arbitrary bytes to the report package reader as one ".saku" file and
// checks what every inspection must keep: one result per failure with one
// item needing confirmation, no stored report changed, and importable
// reports that can be committed.

#include "core/models.h"
#include "formats/json.h"
#include "storage/importer.h"
#include "storage/store.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace saku;

namespace {

struct World {
    QString dir;
    Store store;
    Data baseline;
    QString package;
    int runs = 0;
};

World& world() {
    static World* w = [] {
        auto* created = new World;
        char pattern[] = "/tmp/fuzz_package-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        created->dir = QString::fromLocal8Bit(made);
        created->store.load(QDir(created->dir).filePath("data"));
        const DateTime t = DateTime::local(2024, 1, 1);
        Data& d = created->baseline;
        // Masters that the automatic links of the seeds can find.
        d.employees = {Employee("e1", "山田", t, {"8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9d", "c-1"})};
        d.externalSupports = {ExternalSupport("s1", "佐藤", "東和", t, {}, {"c-2"})};
        d.sites = {Site("site-1", "本町ビル", t, {}, {"南港"})};
        created->package = QDir(created->dir).filePath("input.saku");
        return created;
    }();
    return *w;
}

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    {
        QFile f(w.package);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    w.store.data = w.baseline;

    Importer importer(w.store);
    std::vector<Importer::Result> results = importer.inspect(w.package);

    size_t errors = 0;
    for (const Importer::Result& r : results) {
        if (r.message.isEmpty()) violated("a result without message");
        const bool hasReport = r.report.has_value();
        switch (r.kind) {
        case Importer::Kind::error:
            ++errors;
            if (hasReport) violated("an error with a report");
            break;
        case Importer::Kind::fresh:
        case Importer::Kind::update:
            if (!hasReport) violated("an importable result without report");
            if (!Importer::valid(r.report->id)) violated("a report id that is no identifier");
            break;
        case Importer::Kind::duplicate:
            if (hasReport) violated("a duplicate with a report");
            break;
        }
    }
    if (w.store.data.issues.size() != errors) violated("items needing confirmation differ from the failures");
    if (!w.store.data.reports.empty()) violated("inspection stored a report");

    // Committing (without saving) must hold for whatever was importable, and
    // the result must survive the data file's writer and reader.
    for (Importer::Result& r : results)
        if (r.report) importer.commit(std::move(*r.report), r.kind == Importer::Kind::update, false);
    const Json written = w.store.data.toJson();
    const Data reread = Data::fromJson(written);
    if (reread.reports.size() != w.store.data.reports.size()) violated("reports lost in the data file");

    // Photos accumulate; start afresh now and then.
    if (++w.runs % 200 == 0) {
        QDir(w.store.photos()).removeRecursively();
        QDir().mkpath(w.store.photos());
    }
    return 0;
}
