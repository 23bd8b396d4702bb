/*
 * Turns an archive into a list of entries in memory, and such a list back into an archive. Both
 * directions share one entry type, so a test can read a backup, alter or drop an entry and write
 * the list out again. Problems are recorded as test failures instead of being returned, so a
 * caller goes on with whatever was read or written.
 */
#pragma once

// Reading and writing ZIP archives in tests (libzip), so a test can look into
// a backup or build a damaged one.

#include <gtest/gtest.h>
#include <zip.h>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace saku::test {

struct ArchiveEntry {
    QString name;
    QByteArray bytes;
    bool deflate = false;
};

// Every entry in archive order (directories included, with empty bytes).
inline std::vector<ArchiveEntry> readArchive(const QString& path) {
    std::vector<ArchiveEntry> out;
    int code = 0;
    // The consistency check makes an archive with contradictory headers fail here, with an empty
    // list as the result.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        ADD_FAILURE() << "cannot open archive " << path.toStdString() << " (" << code << ")";
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        ArchiveEntry e;
        e.name = QString::fromUtf8(st.name);
        e.deflate = st.comp_method == ZIP_CM_DEFLATE;
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!f) {
            ADD_FAILURE() << "cannot open entry " << st.name;
            // The entry is left out of the list, so later positions no longer match the archive's.
            continue;
        }
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) e.bytes.append(buffer, int(n));
        if (n < 0) ADD_FAILURE() << "cannot read entry " << st.name;
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_discard(za);
    return out;
}

// The result points into `entries`: it is valid only while that vector lives unchanged. Null when
// no name matches.
inline const ArchiveEntry* findEntry(const std::vector<ArchiveEntry>& entries, const QString& name) {
    for (const ArchiveEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Writes the entries in their order, with UTF-8 names (names must differ).
inline void writeArchive(const QString& path, const std::vector<ArchiveEntry>& entries) {
    QFile::remove(path);
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr) << "cannot create " << path.toStdString();
    // libzip reads the buffers only in zip_close, so the bytes must stay alive until then; `keep`
    // holds them.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const ArchiveEntry& e : entries) {
        keep.push_back(e.bytes);
        zip_source_t* src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index;
        if (name.endsWith('/')) {
            zip_source_free(src);
            index = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A successful add hands the source to libzip; after a failed one it is still ours
                // to free.
                zip_source_free(src);
                ADD_FAILURE() << "cannot add " << name.constData() << ": " << zip_strerror(za);
                continue;
            }
            zip_set_file_compression(za, zip_uint64_t(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
    }
    if (zip_close(za) != 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << zip_strerror(za);
        // A failed zip_close leaves the archive open, so it is released here without writing.
        zip_discard(za);
    }
}

}  // namespace saku::test
