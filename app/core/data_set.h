#pragma once

// The data set as the logic units see it: the records, the operation
// history, the save and the safety backup, whichever home keeps them. The
// store implements it; the rules that change data take a DataSet and never
// know where it is written.

#include "core/models.h"

#include <QString>
#include <functional>

namespace saku {

// Called as photos are written or checked, with what is being done
// ("バックアップ中", "バックアップを検証中", …), the photos done and the photo
// total. The screen keeps the window painting from here.
using BackupProgress = std::function<void(const QString& stage, int done, int total)>;

// Prefixes of the safety backups written before a deletion and a merge.
inline constexpr const char* kBeforeDeletePrefix = "before-delete";
inline constexpr const char* kBeforeMergePrefix = "before-merge";

// Another computer changed the same records since this one read them. The
// save wrote nothing; the data set now holds the newest records, and the
// change the user made is gone and must be made again.
class DataConflictError : public Error {
public:
    DataConflictError()
        : Error(QStringLiteral(
              "他のパソコンで同じデータが変更されました。最新の内容を読み込みました。もう一度操作してください。")) {}
};

class DataSet {
public:
    virtual ~DataSet();

    Data data;

    // Appends an operation-history entry stamped with the current time.
    virtual void log(const QString& action, const QString& target, const QString& note = QString()) = 0;

    // Writes the data set. Throws Error when writing fails: what was written
    // before stays, and the data set is put back as it was last saved, so
    // that no later save writes any of the failed change.
    virtual void save() = 0;

    // One change with its undo: copies the data set (cheap: texts and the
    // reports' originals are shared until changed), runs `change` (which
    // changes `data` and logs), then saves. When the change or the save
    // throws, `data` is put back as it was and the error passes on; what was
    // written before stays. After a DataConflictError the data set keeps
    // the newest records the save read instead.
    void transaction(const std::function<void()>& change);

    // Writes a complete backup named by `prefix` before a change that cannot
    // be undone otherwise, and returns its file.
    virtual QString safetyBackup(const QString& prefix, const BackupProgress& progress = {}) = 0;

    // The folder of this data set on this computer (outputs are never
    // written into it).
    virtual const QString& root() const = 0;

    // The file that holds a stored photo path. Throws Error for a path that
    // would leave the data set's folder.
    virtual QString resolveManagedPath(const QString& path) const = 0;
    QString photoFile(const Photo& photo) const { return resolveManagedPath(photo.path); }

protected:
    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
};

}  // namespace saku
