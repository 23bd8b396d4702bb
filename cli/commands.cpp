/*
 * Prints UTF-8 lines to the two output streams, settles which directory and database a command
 * works on, opens the store there and assembles the command table. A command's function receives
 * the parsed Invocation and returns the exit code. The check command shows the usual path: it
 * calls openStore, which resolves directory and database first and then loads, and prints what the
 * store holds through out.
 */
#include "cli.h"
#include "storage/home_choice.h"

#include <cstdio>

namespace saku::cli {

void out(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed per line, so results and failures keep their order when both streams go to the same
    // place.
    std::fflush(stdout);
}

void err(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString dataDirectoryOf(const Invocation& inv) {
    const QString dir = inv.value(QStringLiteral("data-dir"));
    // An empty --data-dir counts as not given.
    return dir.isEmpty() ? Store::chooseDataDirectory() : dir;
}

QString databaseOf(const Invocation& inv) {
    // Unlike the directory, an empty --database is taken as given and overrides the stored choice.
    return inv.value(QStringLiteral("database"), chosenDatabase(dataDirectoryOf(inv)));
}

std::unique_ptr<Store> openStore(const Invocation& inv) {
    auto store = std::make_unique<Store>();
    const QString dir = dataDirectoryOf(inv);
    store->useDatabase(databaseOf(inv));
    try {
        store->load(dir);
    } catch (const ForeignLockError& e) {
        if (!inv.has(QStringLiteral("force-unlock")))
            throw DataInUseError(e.message() + QStringLiteral("\nそのコンピューターで動いていないことを確かめてから、--"
                                                              "force-unlock を付けて実行すると引き継げます。"));
        Store::forceUnlock(dir);
        // Starts with a fresh store, because the first one's load ended in an exception.
        store = std::make_unique<Store>();
        store->load(dir);
    }
    return store;
}

namespace {

// Loads the directory as the program does at start and reports its lists.
int check(const Invocation& inv) {
    if (!inv.positional.isEmpty()) {
        err(QStringLiteral("check は引数を取りません"));
        return 2;
    }
    auto store = openStore(inv);
    const Data& d = store->data;
    const std::pair<const char*, size_t> lists[] = {
        {"employees", d.employees.size()},
        {"externalSupports", d.externalSupports.size()},
        {"externalSupportCompanies", d.externalSupportCompanies.size()},
        {"sites", d.sites.size()},
        {"reports", d.reports.size()},
        {"issues", d.issues.size()},
        {"audit", d.audit.size()},
        {"companyHolidays", d.companyHolidays.size()},
    };
    for (const auto& [key, count] : lists) out(QStringLiteral("%1: %2").arg(QString::fromLatin1(key)).arg(count));
    out(QStringLiteral("laborMinutesPerDay: %1").arg(d.laborMinutesPerDay));
    return 0;
}

}  // namespace

const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so references to the table stay
    // valid.
    static const std::vector<Command> all = [] {
        std::vector<Command> list{
            {QStringLiteral("check"), QStringLiteral("check [--data-dir DIR]"), {}, {}, check},
        };
        for (auto group : {backupCommands, importCommands, outputCommands, calendarCommands, searchCommands,
                           siteCommands, peopleCommands, monthEndCommands, databaseCommands})
            for (Command& c : group()) list.push_back(std::move(c));
        return list;
    }();
    return all;
}

}  // namespace saku::cli
