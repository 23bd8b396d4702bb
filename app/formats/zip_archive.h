#pragma once

// ZIP archives through libzip: an archive file read one entry at a time, and
// an archive of stored (uncompressed) entries made in memory. Backups are
// written by ZipWriter (zip_writer.h) instead.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace saku {

class ZipReader {
public:
    // Makes the message of a failure from the library's detail text.
    using Describe = std::function<QString(const QString& detail)>;

    // Opens the archive at `path` for reading, without the library's
    // consistency check (it would refuse an archive that repeats an entry
    // name). Every failure, here and later, throws Error(describe(detail)).
    ZipReader(const QString& path, Describe describe);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The number of entries, folders included.
    uint64_t count() const;

    // An entry's name as the library gives it (converted to UTF-8 where
    // the archive does not say it is UTF-8); nullopt when it has none.
    std::optional<QString> name(uint64_t index) const;

    struct Stat {
        QString name;                  // the stored bytes read as UTF-8
        std::optional<uint64_t> size;  // the declared uncompressed size
    };
    // The name as stored and the declared size of an entry; nullopt when
    // the library cannot tell.
    std::optional<Stat> stat(uint64_t index) const;
    // The declared uncompressed size of an entry.
    std::optional<uint64_t> declaredSize(uint64_t index) const;

    // Hands the entry's bytes to `sink` piece by piece. `sink` returns false
    // to stop early. Throws Error when the entry cannot be read or its
    // checksum does not match.
    void stream(uint64_t index, const std::function<bool(const char*, size_t)>& sink) const;
    // The entry's bytes; nullopt when it holds more than `limit` bytes.
    std::optional<std::string> readAll(uint64_t index, uint64_t limit = UINT64_MAX) const;

    // Throws Error(describe(...)) with the archive's last failure.
    [[noreturn]] void fail() const;

private:
    Describe describe_;
    zip* za_ = nullptr;
};

// One entry of an archive made in memory.
struct ZipEntry {
    QString name;
    QByteArray bytes;
    time_t modified;
};

// The bytes of an archive of `entries`, each stored as it is (no
// compression) under its name in UTF-8 and with its time; an archive
// without entries is the 22 bytes of an empty one. Throws
// Error("`failure`: detail").
QByteArray storedZip(const std::vector<ZipEntry>& entries, const QString& failure);

}  // namespace saku
