/*
 * Turns errno values and libzip failures into Japanese messages, falling back to the system's or
 * library's own text for codes it does not list. The ZIP overloads meet in zipText, which hands
 * file access failures on to systemErrorText so that both sources use the same wording.
 */
#include "platform/error_text.h"

#include <zip.h>

#include <cerrno>
#include <cstring>

namespace saku {

QString systemErrorText(int errorNumber) {
    switch (errorNumber) {
    case ENOENT: return QStringLiteral("ファイルまたはフォルダが見つかりません");
    case EACCES:
    case EPERM: return QStringLiteral("アクセスする権限がありません");
    case ENOSPC: return QStringLiteral("ディスクの空き容量が足りません");
    case EDQUOT: return QStringLiteral("ディスクの使用量の上限に達しています");
    case EROFS: return QStringLiteral("書き込みできない場所です");
    case EISDIR: return QStringLiteral("ファイルではなくフォルダです");
    case ENOTDIR: return QStringLiteral("途中のフォルダがありません");
    case EEXIST: return QStringLiteral("同じ名前のものがすでにあります");
    case ENAMETOOLONG: return QStringLiteral("名前が長すぎます");
    case EIO: return QStringLiteral("ディスクの読み書きに失敗しました");
    case EMFILE:
    case ENFILE: return QStringLiteral("開いているファイルが多すぎます");
    case EFBIG: return QStringLiteral("ファイルが大きすぎます");
    default: return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

namespace {

QString zipText(int zipError, int systemError, const char* libraryText) {
    switch (zipError) {
    case ZIP_ER_NOZIP: return QStringLiteral("ZIP形式のファイルではありません");
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("アーカイブが破損しています");
    case ZIP_ER_NOENT: return QStringLiteral("ファイルが見つかりません");
    case ZIP_ER_MEMORY: return QStringLiteral("メモリが足りません");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
    case ZIP_ER_TMPOPEN:
        // The system's reason says more than the ZIP code: a failed open with ENOENT reads as a
        // missing file. With no system error, the library's text is used.
        if (systemError != 0) return systemErrorText(systemError);
        break;
    default: break;
    }
    return QString::fromLocal8Bit(libraryText ? libraryText : "");
}

}  // namespace

QString zipErrorText(zip_error* error) {
    if (!error) return {};
    // The system code is an errno only for the ZIP_ET_SYS type; for others, such as zlib errors,
    // the same number would pick a wrong message, so 0 is passed.
    const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    return zipText(zip_error_code_zip(error), system, zip_error_strerror(error));
}

QString zipErrorText(int zipError) {
    zip_error_t error;
    zip_error_init_with_code(&error, zipError);
    const QString text = zipErrorText(&error);
    // This frees the string the library may have built, so it comes after the text is copied into
    // a QString.
    zip_error_fini(&error);
    return text;
}

}  // namespace saku
