#include "cli.h"

#include "storage/conflict_retry.h"
#include "storage/importer.h"

namespace saku::cli {

namespace {

// Inspects the packages, stores new reports (newer versions only with
// --replace), saves once and prints one line per result. No dialogs: what
// the automatic links miss stays as items needing confirmation.
int importPackages(const Invocation& inv) {
    if (inv.positional.isEmpty()) {
        err(QStringLiteral("取り込む .saku ファイルを指定してください"));
        return 2;
    }
    auto store = openStore(inv);
    const bool replace = inv.has(QStringLiteral("replace"));

    bool failed = false;
    QStringList lines;
    // Another computer sharing the database may store the same reports
    // meanwhile: the save is then refused and the store holds the newest
    // records, against which the packages are judged once more (what the
    // other computer stored now counts as already imported).
    retryOnConflict(*store, [&] {
        std::vector<Importer::Result> results;
        for (const QString& path : inv.positional)
            for (Importer::Result& r : Importer(*store).inspect(path)) results.push_back(std::move(r));

        failed = false;
        lines.clear();
        for (Importer::Result& r : results) {
            // An earlier file may have stored a version of the same report: it
            // is judged again against what is stored now.
            if (r.report) r = Importer(*store).classify(std::move(*r.report));
            if (r.kind == Importer::Kind::error) failed = true;
            lines.append((r.kind == Importer::Kind::error ? QStringLiteral("NG ") : QStringLiteral("OK ")) + r.message);
            if (r.kind == Importer::Kind::fresh)
                Importer(*store).commit(std::move(*r.report), false, false);
            else if (r.kind == Importer::Kind::update && replace)
                Importer(*store).commit(std::move(*r.report), true, false);
        }
        // Also stores the items of the packages that failed.
        store->save();
    });
    for (const QString& line : lines) out(line);
    return failed ? 1 : 0;
}

}  // namespace

std::vector<Command> importCommands() {
    return {
        {QStringLiteral("import"),
         QStringLiteral("import [--data-dir DIR] [--replace] FILE..."),
         {},
         {QStringLiteral("replace")},
         importPackages},
    };
}

}  // namespace saku::cli
