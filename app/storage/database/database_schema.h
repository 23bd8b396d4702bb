#pragma once

// The tables of a data set kept on a PostgreSQL server, created and
// upgraded by numbered migrations.

#include <QString>

namespace saku {

class PgConnection;

// The newest schema version this program knows.
int knownSchemaVersion();

// Brings the database up to the newest schema, each migration in a
// transaction of its own; returns the version it was at (0 for an empty
// database). A missing save counter row is put back. Throws Error for a
// database of a newer program.
int migrateDatabase(PgConnection& connection);

// Inside a saving transaction: throws Error with the update message when
// another computer's newer program has moved the schema on meanwhile.
void checkSchemaForSave(PgConnection& connection);

// Checks that the database holds a schema this program can use, upgrading
// an older one. Throws Error with what to do for an empty database or one
// of a newer program.
void openSchema(PgConnection& connection);

}  // namespace saku
