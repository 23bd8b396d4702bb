/*
 * Computes SHA-256 incrementally over an OpenSSL digest context; the one-shot helpers for a buffer
 * and a file run the same add-then-finish sequence on a local object.
 */
#include "platform/sha256.h"

#include "platform/error.h"

#include <openssl/evp.h>
#include <QFile>

namespace saku {

namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here; EVP_MD_CTX_free accepts null, which covers a failed allocation too.
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        throw Error(QStringLiteral("SHA-256を計算できませんでした"));
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::add(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }

QByteArray Sha256::digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, out, &length) != 1) throw Error(QStringLiteral("SHA-256を計算できませんでした"));
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QByteArray Sha256::hexOf(const char* data, size_t size) {
    Sha256 sha;
    sha.add(data, size);
    return sha.hex();
}

QByteArray sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
    Sha256 sha;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
        // Zero bytes mark the end of the file, so an empty file yields the digest of no input.
        if (n == 0) break;
        sha.add(buffer.constData(), size_t(n));
    }
    return sha.hex();
}

}  // namespace saku
