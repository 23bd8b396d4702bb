#pragma once

// Where this computer keeps the data set: the data folder's own data file
// (the default) or a database server. The choice is a small file in the
// data folder ("database.json"), so two data folders on one computer may
// point at different homes; "SAKU_MANAGER_DATABASE_URL" overrides it.
// Connection strings never hold passwords (libpq's password file or the
// environment gives them).

#include <QString>

namespace saku {

// The file in the data folder that names the database server.
inline constexpr const char* kDatabaseChoiceFile = "database.json";

// The connection string the data folder `root` is pointed at; empty for
// the data folder itself. Throws Error for a choice file that cannot be read.
QString storedDatabaseChoice(const QString& root);

// Points the data folder `root` at a database server (an empty string: back
// to the folder's own data file). Takes effect at the next start. Throws
// Error for a connection string with a password or that cannot be written.
void storeDatabaseChoice(const QString& root, const QString& connectionString);

// The environment's connection string when set, else the stored choice.
QString chosenDatabase(const QString& root);

// Connects to the server, checks that it holds this program's data (or an
// empty prepared database) and returns a line for the user: what was found.
// Throws Error with the reason otherwise.
QString testDatabaseConnection(const QString& connectionString);

}  // namespace saku
