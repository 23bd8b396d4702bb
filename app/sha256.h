#pragma once

// Streaming SHA-256 over OpenSSL, for the logic units.

#include "error.h"

#include <QByteArray>
#include <openssl/evp.h>

namespace saku {

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
            throw Error(QStringLiteral("SHA-256を計算できませんでした"));
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    // The 32 digest bytes; call once, after the last add().
    QByteArray digest() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_, out, &length) != 1)
            throw Error(QStringLiteral("SHA-256を計算できませんでした"));
        return QByteArray(reinterpret_cast<const char*>(out), int(length));
    }
    QByteArray hex() { return digest().toHex(); }

    // The lower-case hexadecimal digest of a whole buffer.
    static QByteArray hexOf(const char* data, size_t size) {
        Sha256 sha;
        sha.add(data, size);
        return sha.hex();
    }

private:
    EVP_MD_CTX* ctx_;
};

}  // namespace saku
