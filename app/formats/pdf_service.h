#pragma once

// The report PDF: one report as an A4 document with header, footer, one
// framed block per work entry and the work's photos in a grid.

#include "core/models.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct _cairo_surface;

namespace saku {

class DataSet;

// One photo loaded for the document.
struct PdfPhoto {
    QByteArray bytes;                   // the file as read (a JPEG is embedded as these bytes)
    std::shared_ptr<const void> owner;  // keeps the memory of `bytes` alive
    bool jpeg = true;
    int width = 0;  // pixels as stored
    int height = 0;
    int orientation = 1;  // EXIF orientation of a JPEG, 1–8 (1: as stored)
    QString description;
    std::shared_ptr<_cairo_surface> surface;  // what the page paints

    // Display size in pixels (width and height swapped for a quarter turn).
    int displayWidth() const { return orientation >= 5 ? height : width; }
    int displayHeight() const { return orientation >= 5 ? width : height; }
};

class ReportPdfService {
public:
    // Builds the document and writes it to `path`, replacing the file only
    // once the new one is completely on disk. Throws Error.
    static void write(const QString& path, const DataSet& store, const Report& report);
    // The PDF bytes. Loads the fonts anew on every call. Throws Error when a
    // font cannot be loaded or the document cannot be made.
    static QByteArray build(const DataSet& store, const Report& report);

    // Grid shape of n photos: 1–3 photos give as many columns, 4 give 2,
    // more give 3; rows = n ÷ columns rounded up.
    struct Grid {
        int columns = 0;
        int rows = 0;
        double maxRowHeight = 0;  // 300, 260, 220 for 1, 2, 3 photos, else 230
    };
    static Grid grid(int photoCount);

    // The photos of a work that can be shown, in order: the managed file must
    // exist and hold a JPEG or PNG image; others are left out silently.
    static std::vector<PdfPhoto> loadPhotos(const DataSet& store, const Work& work);
    // A JPEG or PNG image from its bytes; nullopt when it is neither.
    static std::optional<PdfPhoto> readImage(const QByteArray& bytes);

    // Whether the work's photo section starts on a new page: more than 900
    // characters of trimmed content, memo and descriptions, or a trimmed
    // description longer than 120.
    static bool requiresDedicatedPhotoPage(const Work& work, const std::vector<PdfPhoto>& photos);
    // The height the whole photo grid of the work may take (0 without photos).
    static double photoAreaHeight(const Work& work, const std::vector<PdfPhoto>& photos);
    // The height of each grid row for n photos in an area of that height.
    static double photoRowHeight(int photoCount, double areaHeight);
};

}  // namespace saku
