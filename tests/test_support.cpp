/*
 * Common plumbing for the tests: reading, writing and hashing files, running python3 and saku-cli
 * as child processes, building report records, checking links between records, and guards that
 * undo their change when they go out of scope. Helpers that hit a file or process error record it
 * with ADD_FAILURE, which lets the test run on, and return an empty or default value.
 * SmallFileSystem instead remembers a refused mount for the caller to ask about. The Python
 * helpers give a second reading of JSON and workbooks to compare results with.
 */
#include "test_support.h"

#include "formats/json.h"
#include "records.h"

#include <sys/mount.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>

#include <cstdlib>

namespace saku::test {

// An empty result means either an empty file or a failed open; only the failed open also marks the
// test as failed.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // QFile does not create missing folders, so the parents must exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    f.write(bytes);
}

Photo writtenPhoto(const QString& root, const QString& folder, const QString& id, const QByteArray& bytes) {
    Photo photo;
    photo.id = id;
    // The two-argument arg() fills both places in one pass, so a "%1" inside `id` stays as it is.
    // Folder "r1" and id "p1" give "photos/r1/p1.jpg"; the record keeps this relative form, and
    // `root` is added only for writing.
    photo.path = QStringLiteral("photos/%1/%2.jpg").arg(folder, id);
    writeFile(root + QLatin1Char('/') + photo.path, bytes);
    return photo;
}

std::map<QString, QByteArray> snapshotTree(const QString& dir) {
    std::map<QString, QByteArray> out;
    const QDir base(dir);
    // Without Hidden and System, dot files, pipes and broken links would be missing from the
    // snapshot. Links to directories are not descended into, as FollowSymlinks is not set.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = base.relativeFilePath(path);
        if (info.isDir()) {
            // The slash keeps empty directories visible and apart from files: if directory "a"
            // became a file, its key would change from "a/" to "a".
            out[rel + QLatin1Char('/')] = QByteArray();
        } else if (!info.isFile()) {
            // A pipe or device: reading it could block.
            out[rel] = QByteArrayLiteral("(not a regular file)");
        } else {
            out[rel] = QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
        }
    }
    return out;
}

QByteArray runPython(const QString& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    // waitForFinished() is also false when the program could not be started, so a missing python3
    // ends here too. The limit is two minutes.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

QJsonObject readXlsx(const QString& path) {
    // Debian's interpreter, for which python3-openpyxl is installed; a
    // python3 found earlier on the PATH (a version manager's) may not have it.
    const QString debian = QStringLiteral("/usr/bin/python3");
    QProcess p;
    p.start(QFile::exists(debian) ? debian : QStringLiteral("python3"),
            {QStringLiteral(SAKU_SOURCE_DIR "/tests/xlsx_dump.py"), path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "reading " << path.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray pythonCanonical(const QByteArray& jsonText) {
    QTemporaryFile f;
    if (!f.open()) {
        ADD_FAILURE() << "cannot create a temporary file";
        return {};
    }
    f.write(jsonText);
    // Python opens the file by name from another process, so the bytes must leave Qt's buffer
    // first. `f` has to outlive the run, because its destructor removes the file.
    f.flush();
    return runPython(
        QStringLiteral("import json,sys\n"
                       "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                       "sys.stdout.buffer.write(json.dumps(d,indent=2,ensure_ascii=False).encode('utf-8'))\n"),
        {f.fileName()});
}

Report reportWithPhotos(const QString& id, const std::vector<std::pair<QString, QString>>& photos,
                        const char* original) {
    // Report "r1" gets a work "r1-w". Only records are built here; a test that needs the image on
    // disk uses writtenPhoto().
    WorkOf work(id + QStringLiteral("-w"));
    for (const auto& [photoId, path] : photos) {
        Photo p;
        p.id = photoId;
        p.path = path;
        work.photo(p);
    }
    Report r = ReportOf(id).with(work);
    r.original = JsonText(parseJson(original), Report::kOriginalDepth);
    return r;
}

QByteArray sha256OfBytes(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void settle() {
    // Handling one event may post others, hence several rounds. Deferred deletions are sent by
    // type because processEvents() leaves them pending when no event loop is running.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

CliRun runCli(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SAKU_BIN_DIR "/saku-cli"), args);
    CliRun r;
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "saku-cli did not finish";
        p.kill();
        // Waits for the killed process to be gone before `p` is destroyed. The result keeps its
        // default exit code of -1.
        p.waitForFinished();
        return r;
    }
    // exitCode() means nothing after a crash, so -1 stands in for it. A non-zero exit is not a
    // failure here, as a test may expect one; the caller checks it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from the value, so that a variable set to an empty text is restored as empty and
    // not unset.
    hadOld_ = old != nullptr;
    // Copies the text, since the pointer from getenv() may no longer hold after the setenv() or
    // unsetenv() below.
    if (old) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Puts back what the constructor found, so guards on the same name must end in reverse order of
// their creation, as nested scopes do.
EnvGuard::~EnvGuard() {
    if (hadOld_)
        setenv(name_.constData(), old_.constData(), 1);
    else
        unsetenv(name_.constData());
}

QStringList danglingLinks(const Data& data) {
    // All ids are gathered before any link is checked, so a record may refer to one that comes
    // later in its list.
    QSet<QString> employees, supports, companies;
    for (const Employee& e : data.employees) employees.insert(e.id);
    for (const ExternalSupport& s : data.externalSupports) supports.insert(s.id);
    for (const ExternalSupportCompany& c : data.externalSupportCompanies) companies.insert(c.id);
    QStringList dangling;
    for (const Employee& e : data.employees)
        if (e.mergedIntoPersonId && !employees.contains(*e.mergedIntoPersonId))
            dangling << QStringLiteral("merged employee ") + e.id;
    for (const ExternalSupport& s : data.externalSupports) {
        if (s.mergedIntoPersonId && !supports.contains(*s.mergedIntoPersonId))
            dangling << QStringLiteral("merged support ") + s.id;
        if (s.companyId && !companies.contains(*s.companyId)) dangling << QStringLiteral("company of ") + s.id;
    }
    for (const Report& r : data.reports) {
        if (r.employeeId && !employees.contains(*r.employeeId)) dangling << QStringLiteral("reporter of ") + r.id;
        for (const Work& w : r.works)
            for (const CompanionDetail& d : w.companionDetails) {
                // The two links are checked separately: a companion with both unresolved adds two
                // entries, each naming the report and not the companion. Unset links are skipped.
                if (d.employeeId && !employees.contains(*d.employeeId))
                    dangling << QStringLiteral("companion employee in ") + r.id;
                if (d.externalSupportId && !supports.contains(*d.externalSupportId))
                    dangling << QStringLiteral("companion support in ") + r.id;
            }
    }
    return dangling;
}

}  // namespace saku::test

namespace saku::test {

SmallFileSystem::SmallFileSystem(const QString& dir, qint64 bytes, bool readOnly) {
    // mount() needs an existing directory to mount on. The directory itself stays after the guard
    // ends.
    QDir().mkpath(dir);
    dir_ = QFile::encodeName(dir);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // A refused mount, for example without the needed privilege, only leaves mounted_ false, and
    // the destructor then unmounts nothing.
    mounted_ = ::mount("tmpfs", dir_.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once even if a file in it is still open, where
    // a plain unmount would fail as busy.
    if (mounted_) ::umount2(dir_.constData(), MNT_DETACH);
}

}  // namespace saku::test
