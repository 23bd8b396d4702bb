#pragma once

// Managed photo paths: tests of stored path texts, resolving a reference
// inside the data directory and taking old references into the managed
// layout.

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

// The file inside the data directory `root` that a managed relative path
// names. Throws Error("写真参照が管理領域外を指しています") for any path that
// would leave the data directory.
QString resolveManagedPath(const QString& root, const QString& path);

class Store;
struct Data;

// Adds the issue "写真が見つかりません" for a photo of a report, once.
void addMissingPhotoIssue(Data& data, const QString& reportId, const QString& photoId);

// Copies photos referenced by old absolute paths into the managed layout of
// the store's data directory and rewrites the references; a photo that is
// not there gets an issue. Does not save.
void migratePhotoReferences(Store& store);

}  // namespace saku
