#include "storage/database/database_schema.h"

#include "storage/database/pg_connection.h"

#include <algorithm>
#include <array>

namespace saku {

namespace {

// Each entry brings the schema from its position to the next version. Never
// change one that has shipped; add another.
//
// saku_records: one row per record of the data set's lists, and the row
//   "settings"/"data" for the data set's own values. `data` is the record's
//   canonical JSON (a report's without its original). Deleted records stay as
//   rows without data, so other computers learn of the deletion.
// saku_meta: one row; every saving transaction updates it first, which
//   makes saves take turns and numbers them (`change_count`): the rows a
//   save writes carry its number, so other computers read what changed since
//   the number they saw.
// saku_history: the operation history, appended to; `generation` counts
//   the times it was replaced as a whole (a restore).
const std::array<const char*, 1> kMigrations = {
    R"sql(
CREATE TABLE saku_schema (version integer NOT NULL);
INSERT INTO saku_schema VALUES (0);
CREATE TABLE saku_meta (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    change_count bigint NOT NULL DEFAULT 0,
    history_generation bigint NOT NULL DEFAULT 0
);
INSERT INTO saku_meta DEFAULT VALUES;
CREATE TABLE saku_records (
    kind text NOT NULL,
    id text NOT NULL,
    position bigint NOT NULL,
    version bigint NOT NULL,
    change_seq bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    data text,
    package_hash text,
    PRIMARY KEY (kind, id)
);
CREATE INDEX saku_records_change ON saku_records (change_seq);
CREATE INDEX saku_records_package ON saku_records (package_hash) WHERE kind = 'report' AND NOT deleted;
CREATE TABLE saku_originals (
    report_id text PRIMARY KEY,
    data text NOT NULL
);
CREATE TABLE saku_photos (
    path text PRIMARY KEY,
    bytes bytea NOT NULL
);
-- Photos are compressed already: stored as they are, out of line.
ALTER TABLE saku_photos ALTER COLUMN bytes SET STORAGE EXTERNAL;
CREATE TABLE saku_history (
    seq bigserial PRIMARY KEY,
    change_seq bigint NOT NULL,
    data text NOT NULL
);
CREATE INDEX saku_history_change ON saku_history (change_seq);
)sql",
};

// The version recorded in the database; -1 when it has no schema table.
int currentVersion(PgConnection& connection) {
    const PgResult exists = connection.exec("SELECT to_regclass('saku_schema') IS NOT NULL");
    if (exists.text(0, 0) != "t") return -1;
    const PgResult version = connection.exec("SELECT version FROM saku_schema");
    return version.rows() == 1 ? int(version.number(0, 0)) : -1;
}

[[noreturn]] void tooNew(int version) {
    throw Error(
        QStringLiteral("このデータベースは新しい版のプログラム（データ形式 %1）で作られています。"
                       "このプログラムでは開けません（対応する形式は %2 までです）。プログラムを更新してください。")
            .arg(version)
            .arg(knownSchemaVersion()));
}

}  // namespace

int knownSchemaVersion() { return int(kMigrations.size()); }

int migrateDatabase(PgConnection& connection) {
    int started = -1;
    for (;;) {
        connection.exec("BEGIN");
        try {
            // Two programs upgrading at once take turns.
            connection.exec("SELECT pg_advisory_xact_lock(727274)");
            int version = currentVersion(connection);
            if (started < 0) started = std::max(version, 0);
            if (version > knownSchemaVersion()) tooNew(version);
            if (version == knownSchemaVersion()) {
                connection.exec("COMMIT");
                return started;
            }
            const int step = std::max(version, 0);
            connection.execScript(kMigrations[size_t(step)]);
            connection.exec("UPDATE saku_schema SET version = $1", {step + 1});
            connection.exec("COMMIT");
        } catch (...) {
            try {
                connection.exec("ROLLBACK");
            } catch (const Error&) {}
            throw;
        }
    }
}

void openSchema(PgConnection& connection) {
    const int version = currentVersion(connection);
    if (version < 0)
        throw Error(QStringLiteral("データベース（%1）にはまだサクモル！ PC管理のデータがありません。"
                                   "「saku-cli db init」で準備してください。")
                        .arg(connection.serverName()));
    if (version > knownSchemaVersion()) tooNew(version);
    if (version < knownSchemaVersion()) migrateDatabase(connection);
}

}  // namespace saku
