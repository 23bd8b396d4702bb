/*
 * Recognises JPEG, PNG and HEIC/HEIF by their leading signature bytes, checking `size` before each
 * comparison so that a short or empty buffer gives none.
 */
#include "formats/image_kind.h"

#include <cstring>

namespace saku {

ImageKind imageKindOf(const char* head, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(head);
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageKind::jpeg;
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(p, png, 8) == 0) return ImageKind::png;
    // The first four bytes hold the box length, which varies, so matching starts at offset 4.
    if (size >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) {
        static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        for (const char* brand : brands)
            if (std::memcmp(p + 8, brand, 4) == 0) return ImageKind::heif;
    }
    return ImageKind::none;
}

}  // namespace saku
