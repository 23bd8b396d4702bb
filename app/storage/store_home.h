#pragma once

// Where the store keeps its data set: the data folder's data file (the
// default) or a database server shared by several computers. The store
// talks to its home through this interface only; the logic units and the
// screens never know which home it is.

#include "core/models.h"
#include "formats/data_file.h"

#include <QString>
#include <functional>

namespace saku {

class StoreHome {
public:
    virtual ~StoreHome();

    // Reads the data set; `progress` (may be null) hears of the bytes read.
    virtual Data read(const ReadProgress* progress) = 0;
    // Whether the home holds exactly `data`, so that nothing needs writing.
    virtual bool holds(const Data& data) = 0;
    // Writes the data set. Throws Error when writing fails (what was
    // written before stays), DataConflictError when another computer
    // changed the same records. Called on one thread at a time, maybe a
    // worker.
    virtual void write(const Data& data) = 0;
    // Whether the home holds a data set yet.
    virtual bool hasData() = 0;
    // The reports' originals for writing a whole data set (a backup); may
    // be called on a worker thread.
    virtual std::function<JsonText(const Report&)> originals() const = 0;
    // Puts the stored photo `path` into `file` when the home keeps photo
    // files elsewhere; any thread.
    virtual void fetchPhoto(const QString& path, const QString& file) const;

    // Changes other computers saved, for a home that several share.
    virtual bool refresh(Data& data);
    virtual int notificationSocket() const;
    virtual bool takeNotifications();
    // For a shared home: the data set as the home held it at the last read,
    // write or refresh (what a failed save puts back), and the number of
    // the last save read.
    virtual Data written() const;
    virtual int64_t changeNumber() const;
    // Makes the connection to a shared home again after it was lost;
    // throws while the server cannot be reached. Any thread.
    virtual void reopen();
    // For a shared home: replaces the whole data set at once (a restore),
    // photo files from below `photoRoot`; returns what it then holds.
    virtual Data replace(const Data& data, const QString& photoRoot);
};

}  // namespace saku
