#pragma once

// Helpers shared by the test programs.

#include "clock.h"
#include "datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

namespace saku::test {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Every file below `dir` (relative path → SHA-256 of its bytes), and every
// directory (relative path + "/" → empty). Compare two snapshots to prove a
// directory is byte-for-byte as before.
std::map<QString, QByteArray> snapshotTree(const QString& dir);

// Runs python3 with the given script and arguments; returns its standard
// output, failing the current test when it exits non-zero.
QByteArray runPython(const QString& script, const QStringList& args = {});

// Canonical text as Python writes it: json.dumps(json.loads(text), indent=2,
// ensure_ascii=False).
QByteArray pythonCanonical(const QByteArray& jsonText);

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
