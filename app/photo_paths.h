#pragma once

// Managed photo paths: tests of stored path texts. Resolving a reference
// inside the data directory and migrating old ones are operations of Store
// (resolveManagedPath, photoFile, migratePhotoReferences), defined with these.

#include <QString>

namespace saku {

// Whether the unchanged text is an absolute path: it begins with "/" or
// "//", or with a drive letter, a colon and "/". Callers that treat
// backslashes as separators replace them first.
bool isAbsolutePortable(const QString& text);

// Whether the text, backslashes read as "/", is a path of a phone or of
// another computer (a drive letter, or a user or app folder of a phone, a
// Mac or an iPhone, with or without "file://").
bool isDeviceLocalPath(const QString& text);

}  // namespace saku
