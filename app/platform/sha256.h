#pragma once

// Streaming SHA-256, for the logic units.

#include <QByteArray>
#include <QString>
#include <cstddef>

struct evp_md_ctx_st;

namespace saku {

class Sha256 {
public:
    // Throws Error when the digest cannot be set up.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, size_t size);
    // The 32 digest bytes; call once, after the last add().
    QByteArray digest();
    QByteArray hex() { return digest().toHex(); }

    // The lower-case hexadecimal digest of a whole buffer.
    static QByteArray hexOf(const char* data, size_t size);

private:
    evp_md_ctx_st* ctx_;
};

// Lower-case hexadecimal SHA-256 of a file's bytes, read in pieces. Throws
// Error when the file cannot be read.
QByteArray sha256OfFile(const QString& path);

}  // namespace saku
