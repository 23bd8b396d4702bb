#pragma once

// Writes a ZIP archive front to back into a file, streaming every entry:
// entries are stored or deflated, followed by a data descriptor, and ZIP64
// records are written where sizes, offsets or the number of entries need
// them. Deflating runs on several threads, one piece of the entry at a time.

#include "formats/json.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace saku {

class ZipWriter {
public:
    // Creates or truncates the file. Throws Error.
    explicit ZipWriter(const QString& path);
    // Closes the file; an unfinished archive is left as it is.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A deflated entry whose bytes `produce` writes into the sink, about
    // `expectedSize` of them (ZIP64 sizes are used when that comes near
    // 4 GiB; an entry that passes 4 GiB without them fails with Error).
    void addDeflated(const std::string& name, uint64_t expectedSize, const std::function<void(ByteSink&)>& produce);
    // A stored entry with the bytes of a file; `consume` sees every byte as
    // it goes into the archive. Returns the number of bytes.
    int64_t addStoredFile(const std::string& name, const QString& file,
                          const std::function<void(const char*, size_t)>& consume = {});

    // Writes the central directory and flushes the file to the disk.
    void finish();

    // Test hook: entries at least this large (in bytes before compression)
    // are treated as large for the ZIP64 decision, and deflated entries are
    // cut into pieces of this size.
    static void setLimitsForTesting(uint64_t large, size_t piece);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace saku
