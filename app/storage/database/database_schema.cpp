#include "storage/database/database_schema.h"

#include "storage/database/pg_connection.h"

#include <algorithm>
#include <array>

namespace saku {

namespace {

// Each entry brings the schema from its position to the next version. Never
// change one that has shipped; add another.
//
// A new field of any record ships with a new version, even though records
// are stored as JSON and the tables would take it as they are: a program
// writes back only the keys it knows, so an older program on another
// computer would drop the new field from every record it saves. Every
// saving transaction checks the version and an older program refuses to
// write to a newer schema.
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
    if (version.rows() > 1)
        throw Error(QStringLiteral("データベース（%1）の表 saku_schema に行が%2つあります。データ形式を判断できない"
                                   "ため開きません。")
                        .arg(connection.serverName())
                        .arg(version.rows()));
    return version.rows() == 1 ? int(version.number(0, 0)) : -1;
}

// The save counter's row, put back when it is missing: numbered after the
// highest save number the tables hold, so other computers still read what
// changed since the number they saw.
void repairCounter(PgConnection& connection) {
    connection.exec(
        "INSERT INTO saku_meta (change_count, history_generation) SELECT greatest((SELECT max(change_seq) FROM "
        "saku_records), (SELECT max(change_seq) FROM saku_history), 0) + 1, 1 WHERE NOT EXISTS (SELECT 1 FROM "
        "saku_meta)");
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
                repairCounter(connection);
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

void checkSchemaForSave(PgConnection& connection) {
    const PgResult version = connection.exec("SELECT version FROM saku_schema");
    if (version.rows() != 1)
        throw Error(QStringLiteral("データベース（%1）のデータ形式を確認できません。").arg(connection.serverName()));
    if (version.number(0, 0) > knownSchemaVersion())
        throw Error(QStringLiteral("ほかのパソコンで新しい版のプログラムがデータベースをデータ形式 %1 に更新しました。"
                                   "このプログラム（形式 %2 まで）では保存できません。変更は保存されていません。"
                                   "プログラムを更新してください。")
                        .arg(version.number(0, 0))
                        .arg(knownSchemaVersion()));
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
