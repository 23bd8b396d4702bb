#pragma once

// Moving a data set between a data folder and a database server.

#include <QString>
#include <QStringList>

namespace saku {

// Prepares the database for this program's data (see migrateDatabase) and
// returns the schema version it was at. Refuses a superuser connection:
// the data belongs to a role that owns its database and nothing more.
int initializeDatabase(const QString& connectionString);

// Copies the data folder `folder` (its data set and photo files) into the
// database, which must hold no data yet, in one transaction. Returns the
// number of reports copied. The folder is read as the program reads it (and
// locked meanwhile).
int loadFolderIntoDatabase(const QString& folder, const QString& connectionString);

// Writes the database's data set into the new data folder `folder` (absent
// or empty): a data file byte for byte as the data folder home writes it,
// and the photo files. `localRoot` is this computer's folder for the photo
// cache. Returns the number of photo files written; `missing` (may be null)
// gets the photo paths that the database does not hold. Throws Error (and
// writes no data file) when a report's original is missing.
int dumpDatabase(const QString& connectionString, const QString& localRoot, const QString& folder,
                 QStringList* missing = nullptr);

}  // namespace saku
