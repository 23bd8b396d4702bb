#pragma once

// Where outputs (CSV, photo ZIP, PDF, bundle folders) may not be written:
// over the data the store manages.

#include <QString>

namespace saku {

class DataSet;

// Name of the lock file held inside the data directory while a program has
// it open (the store takes it; outputs never replace it).
inline constexpr const char* kDataLockFileName = ".saku-manager.lock";

// Throws Error when writing a file at `path` would replace managed data: the
// data directory itself, the data file or one of its transient names, the
// lock file, or anything inside "photos", "backups" or a restore's transient
// folders. Symbolic links and "." or ".." pieces are followed first.
void checkOutputPath(const DataSet& store, const QString& path);

// The same for a folder that an output creates entries in: the data
// directory itself and the managed folders inside it are refused.
void checkOutputFolder(const DataSet& store, const QString& folder);

}  // namespace saku
