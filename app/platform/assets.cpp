/*
 * Locates the bundled assets folder by trying candidate places in order and taking the first that
 * holds the regular font, which serves as the test for the whole folder.
 */
#include "platform/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace saku {

QString regularFontFile() { return QStringLiteral("fonts/NotoSansJP-Regular.ttf"); }

QString boldFontFile() { return QStringLiteral("fonts/NotoSansJP-Bold.ttf"); }

QString findAssetsDirectory(const QString& applicationDir) {
    QStringList candidates;
    if (!applicationDir.isEmpty()) {
        const QDir dir(applicationDir);
        candidates << dir.filePath(QStringLiteral("assets")) << dir.filePath(QStringLiteral("../assets"))
                   << dir.filePath(QStringLiteral("../../assets"))
                   << dir.filePath(QStringLiteral("../share/tarvo_saku_manager/assets"));
    }
    // Tried last, so assets found beside the program win over the path fixed at build time.
    candidates << QStringLiteral(SAKU_ASSETS_DIR);
    const QString font = regularFontFile();
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(QDir(candidate).filePath(font))) return QDir::cleanPath(candidate);
    return {};
}

QString assetsDirectory() {
    // applicationDirPath needs an application object; without one only the built-in path is tried.
    return findAssetsDirectory(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

}  // namespace saku
