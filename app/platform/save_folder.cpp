/*
 * Picks the starting folder for file dialogs, checking that the documents location is a real
 * directory before using it.
 */
#include "platform/save_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace saku {

QString defaultSaveFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

}  // namespace saku
