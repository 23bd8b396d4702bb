#pragma once

// What the PDF documents share: the bundled Japanese fonts, loaded into a
// configuration of their own; text layouts measured in points; and a cairo
// document written page by page to a sink.

#include "core/datetime.h"

#include <QString>
#include <functional>
#include <memory>

#include <cairo.h>
#include <pango/pango.h>

namespace saku {

class ByteSink;

namespace pdf {

// A4 in points.
inline constexpr double kA4ShortSide = 595.275590551181;
inline constexpr double kA4LongSide = 841.8897637795275;

using Layout = std::shared_ptr<PangoLayout>;

// The two bundled faces, loaded into a font configuration of their own so a
// document never depends on the fonts installed on the machine.
class Fonts {
public:
    // Throws Error when a file cannot be loaded.
    explicit Fonts(const QStringList& files);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // A layout of `text` as plain text (never read as markup); wraps at
    // `width` points when it is positive.
    Layout layout(const QString& text, double size, bool bold, double width = 0) const;
    // One line of `text` at most `width` points wide, ending with "…" when
    // cut.
    Layout line(const QString& text, double size, bool bold, double width) const;

private:
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
};

// The fonts of the bundled files. Each call looks at the files again; their
// parsed form is kept while they stay the same (same path, size and time).
// Throws Error when a file is missing or cannot be loaded.
std::shared_ptr<const Fonts> loadFonts();

double layoutHeight(PangoLayout* layout);
double layoutWidth(PangoLayout* layout);
// Draws the layout with its top left at (x, y).
void drawLayout(cairo_t* cr, PangoLayout* layout, double x, double y);

// The local time to the minute with its offset from UTC ("+09:00"), which
// cairo turns into the document's creation date (D:…+09'00').
QString creationDate(const DateTime& now);

// A PDF document of `width` × `height` points with `title`, the program as
// its creator and the clock's time as its creation date, its bytes given to
// `sink` as cairo makes them. `paint` draws the pages (cairo_show_page after
// each). Throws the sink's Error when writing failed, else Error when cairo
// could not make the document.
void writeDocument(ByteSink& sink, double width, double height, const QString& title,
                   const std::function<void(cairo_t*)>& paint);

}  // namespace pdf
}  // namespace saku
