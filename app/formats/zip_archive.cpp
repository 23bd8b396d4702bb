/*
 * Reads the entries of an existing archive by index and builds a small archive of uncompressed
 * entries in memory, both through libzip. Reading goes through one open handle: `readAll` checks
 * the declared size and then collects what `stream` hands over. Building lets libzip write into a
 * growable memory source and copies the result out once the archive is closed. In both halves
 * libzip's error text is taken before the object holding it is released, then thrown as `Error`.
 */
#include "formats/zip_archive.h"

#include "platform/error.h"
#include "platform/error_text.h"

#include <zip.h>
#include <QFile>

#include <algorithm>
#include <memory>

namespace saku {

ZipReader::ZipReader(const QString& path, Describe describe) : describe_(std::move(describe)) {
    int code = 0;
    za_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!za_) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString detail = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(describe_(detail));
    }
}

ZipReader::~ZipReader() {
    // Discarding closes the handle without trying to write anything back.
    if (za_) zip_discard(za_);
}

uint64_t ZipReader::count() const {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    return n > 0 ? uint64_t(n) : 0;
}

std::optional<QString> ZipReader::name(uint64_t index) const {
    const char* text = zip_get_name(za_, index, 0);
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

std::optional<ZipReader::Stat> ZipReader::stat(uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw flag gives the name's bytes unconverted, so for a name not stored as UTF-8 the
    // result can differ from that of `name`, which lets libzip convert it.
    if (zip_stat_index(za_, index, ZIP_FL_ENC_RAW, &st) != 0) return std::nullopt;
    Stat out;
    out.name = QString::fromUtf8(st.name);
    if (st.valid & ZIP_STAT_SIZE) out.size = st.size;
    return out;
}

std::optional<uint64_t> ZipReader::declaredSize(uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    return st.size;
}

void ZipReader::stream(uint64_t index, const std::function<bool(const char*, size_t)>& sink) const {
    zip_file_t* f = zip_fopen_index(za_, index, 0);
    if (!f) fail();
    // Closes the entry on every way out, also when `sink` stops early or throws.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(f, zip_fclose);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
        // A read error is kept in the entry's handle, not in the archive, so `fail` would report
        // the wrong one.
        if (n < 0) throw Error(describe_(zipErrorText(zip_file_get_error(f))));
        // libzip compares the checksum on reaching the end of the data, so a `sink` that stops
        // early leaves it unchecked.
        if (n == 0) return;
        if (!sink(buffer.data(), size_t(n))) return;
    }
}

std::optional<std::string> ZipReader::readAll(uint64_t index, uint64_t limit) const {
    std::string out;
    if (const auto size = declaredSize(index)) {
        if (*size > limit) return std::nullopt;
        // The declared size is only a claim by the archive, so at most 64 MiB is reserved up
        // front: an entry declaring 1 GiB gets 64 MiB and the string grows as bytes really arrive.
        out.reserve(size_t(std::min<uint64_t>(*size, 64u << 20)));
    }
    bool tooLong = false;
    stream(index, [&](const char* data, size_t size) {
        // Counts the real bytes too, since the declared size may be absent or wrong. With a limit
        // of 10 and 8 bytes held, a piece of 2 is accepted and a piece of 3 ends the reading.
        if (out.size() + size > limit) {
            tooLong = true;
            return false;
        }
        out.append(data, size);
        return true;
    });
    // `stream` returns normally after an early stop, so only this flag tells a cut entry from a
    // complete one.
    if (tooLong) return std::nullopt;
    return out;
}

void ZipReader::fail() const { throw Error(describe_(zipErrorText(zip_get_error(za_)))); }

namespace {

// Throws with the text of an error that this code owns (and releases it).
[[noreturn]] void zipFailure(const QString& what, zip_error_t* error) {
    // Releasing the error frees its text, so the message is copied first.
    const QString detail = zipErrorText(error);
    zip_error_fini(error);
    throw Error(QStringLiteral("%1: %2").arg(what, detail));
}

// Throws with the text of an error that belongs to a libzip object.
[[noreturn]] void zipFailure(const QString& what, const QString& detail) {
    throw Error(QStringLiteral("%1: %2").arg(what, detail));
}

// The 22 bytes of a ZIP archive without entries (end of central directory only).
QByteArray emptyZip() {
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

}  // namespace

QByteArray storedZip(const std::vector<ZipEntry>& entries, const QString& failure) {
    // libzip writes no archive when there are no entries, so the empty one is made by hand.
    if (entries.empty()) return emptyZip();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) zipFailure(failure, &error);
    // The opened archive takes over one reference and drops it when closed or discarded; this
    // second one keeps the written bytes alive until the guard frees it.
    zip_source_keep(buffer);  // read the archive from it after zip_close
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> bufferGuard(buffer, zip_source_free);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) zipFailure(failure, &error);
    for (const ZipEntry& entry : entries) {
        // The entry's bytes stay owned by `entries` until zip_close has read them.
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        const QByteArray name = entry.name.toUtf8();
        const zip_int64_t index = data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // `zip_file_add` takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            if (data) zip_source_free(data);
            // The error lives inside the archive, so its codes are copied out before the discard
            // destroys it.
            zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)),
                          zip_error_code_system(zip_get_error(archive)));
            zip_discard(archive);
            zipFailure(failure, &error);
        }
        // Without this libzip would pick its default method and compress the entry.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        zip_file_set_mtime(archive, zip_uint64_t(index), entry.modified, 0);
    }
    // The entries' bytes are read and the archive is written only here. A failed close leaves the
    // archive open, so it has to be discarded.
    if (zip_close(archive) != 0) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)),
                      zip_error_code_system(zip_get_error(archive)));
        zip_discard(archive);
        zipFailure(failure, &error);
    }
    if (zip_source_open(buffer) != 0) zipFailure(failure, zipErrorText(zip_source_error(buffer)));
    // Seeking to the end gives the length of the finished archive; the second seek goes back to
    // the start for reading.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    QByteArray bytes;
    if (size > 0) {
        bytes.resize(qsizetype(size));
        if (zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size) {
            const QString detail = zipErrorText(zip_source_error(buffer));
            zip_source_close(buffer);
            throw Error(failure + QStringLiteral(": ") + detail);
        }
    }
    zip_source_close(buffer);
    return bytes;
}

}  // namespace saku
