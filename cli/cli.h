#pragma once

// The command-line tool: options, the command table and shared helpers.

#include "storage/store.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace saku::cli {

// One parsed command line of a subcommand.
struct Invocation {
    QStringList positional;
    std::map<QString, QString> values;  // "--name VALUE" options, by name without dashes
    std::set<QString> flags;            // "--name" switches
    bool has(const QString& flag) const { return flags.count(flag) > 0; }
    QString value(const QString& name, const QString& fallback = QString()) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

struct Command {
    QString name;
    QString usage;             // shown by "help" and on usage errors
    QStringList valueOptions;  // besides "data-dir" and "database", which every command takes
    QStringList flagOptions;
    std::function<int(const Invocation&)> run;
};

// All commands, in the order "help" lists them.
const std::vector<Command>& commands();

// The command groups, each defined in its own file.
std::vector<Command> backupCommands();    // backup, backups, restore
std::vector<Command> importCommands();    // import
std::vector<Command> outputCommands();    // csv, photo-zip, pdf, bundle
std::vector<Command> calendarCommands();  // holidays
std::vector<Command> searchCommands();    // search
std::vector<Command> siteCommands();      // sites, site
std::vector<Command> peopleCommands();    // people, rate
std::vector<Command> monthEndCommands();  // demen, statement, overtime
std::vector<Command> databaseCommands();  // db

// Output: results on standard output, failures on standard error (UTF-8).
void out(const QString& line);
void err(const QString& line);

// Opens and loads the store of "--data-dir", else the environment's, else the
// application's own directory; with "--database" (else the environment's
// SAKU_MANAGER_DATABASE_URL) the data set is the database server's and the
// directory keeps this computer's backups and photo cache. Throws what
// Store::load throws.
std::unique_ptr<Store> openStore(const Invocation& inv);
// The data directory of "--data-dir" (else the environment's, else the
// application's own), and the database server the command works on
// ("--database", else the environment's or the directory's choice; empty
// for the directory's own data file).
QString dataDirectoryOf(const Invocation& inv);
QString databaseOf(const Invocation& inv);

}  // namespace saku::cli
