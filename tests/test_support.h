#pragma once

// Helpers shared by the test programs.

#include "core/clock.h"
#include "core/datetime.h"
#include "core/models.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }
QT_END_NAMESPACE

namespace saku::test {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// A photo `id` of `bytes` written as "photos/<folder>/<id>.jpg" below the data
// folder `root`, and its record.
Photo writtenPhoto(const QString& root, const QString& folder, const QString& id, const QByteArray& bytes);

// Every file below `dir` (relative path → SHA-256 of its bytes), and every
// directory (relative path + "/" → empty). Compare two snapshots to prove a
// directory is byte-for-byte as before.
std::map<QString, QByteArray> snapshotTree(const QString& dir);

// Runs python3 with the given script and arguments; returns its standard
// output, failing the current test when it exits non-zero.
QByteArray runPython(const QString& script, const QStringList& args = {});

// An .xlsx workbook as openpyxl reads it (tests/xlsx_dump.py): {"sheets":
// [{"name", "freeze", "orientation", "paper", "fitToPage", "fitToWidth",
// "fitToHeight", "titleRows", "widths", "rows": [[cell or null]]}]}, each
// cell {"type": "text"/"number"/"date"/"duration", "value", "format", "bold",
// "dataType"}. Fails the current test when it cannot be read.
QJsonObject readXlsx(const QString& path);

// Canonical text as Python writes it: json.dumps(json.loads(text), indent=2,
// ensure_ascii=False).
QByteArray pythonCanonical(const QByteArray& jsonText);

// A report dated 2025-04-28 by 山田 with one work holding the given photos
// (id, stored path) and the given original.
Report reportWithPhotos(const QString& id, const std::vector<std::pair<QString, QString>>& photos,
                        const char* original = "{}");

// Every link of the data set that names a record it does not hold (report
// and companion links to people, merge marks, support companies), each
// described in a few words. Empty when every link resolves.
QStringList danglingLinks(const Data& data);

// Lower-case hexadecimal SHA-256 of some bytes (computed with Qt, independent of the code under test).
QByteArray sha256OfBytes(const QByteArray& bytes);

// Delivers posted events, deferred deletions and pending work a few times.
void settle();

// Result of one saku-cli run.
struct CliRun {
    int exitCode = -1;  // -1 when it crashed or did not finish
    QString out;
    QString err;
};
CliRun runCli(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A small file system of its own mounted at `dir` for the guard's lifetime
// (tmpfs of `bytes`, read-only with `readOnly`): disk-full and read-only
// cases. mounted() is false where the test may not mount; such tests skip.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& dir, qint64 bytes, bool readOnly = false);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray dir_;
    bool mounted_ = false;
};

// Sets "now" for the lifetime of the guard.
class FixedNow {
public:
    explicit FixedNow(const DateTime& now) { clock::setFixed(now); }
    ~FixedNow() { clock::set({}); }
    FixedNow(const FixedNow&) = delete;
    FixedNow& operator=(const FixedNow&) = delete;
};

// Sets or clears an environment variable for the lifetime of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value);  // nullptr unsets
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    QByteArray name_;
    QByteArray old_;
    bool hadOld_;
};

}  // namespace saku::test
