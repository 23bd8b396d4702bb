#pragma once

// What kind of picture a file holds, told by its first bytes.

#include <QByteArray>
#include <cstddef>

namespace saku {

enum class ImageKind { none, jpeg, png, heif };

// Bytes needed to tell every kind apart.
inline constexpr size_t kImageKindBytes = 12;

// JPEG, PNG, or HEIC/HEIF (an ISO media file of an image brand), from the
// first `size` bytes of a file; none for anything else.
ImageKind imageKindOf(const char* head, size_t size);
inline ImageKind imageKindOf(const QByteArray& bytes) { return imageKindOf(bytes.constData(), size_t(bytes.size())); }

}  // namespace saku
