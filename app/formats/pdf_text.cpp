/*
 * Loads font files into a private Fontconfig configuration, measures and paints Pango layouts, and
 * streams a cairo PDF surface into a byte sink. A caller takes the shared Fonts from loadFonts,
 * makes layouts with it, reads their size through layoutHeight and layoutWidth, and paints them
 * with drawLayout inside the callback given to writeDocument. Lengths are in points, because the
 * Pango context is fixed at 72 dpi. The state kept between calls is the font cache in loadFonts.
 */
#include "formats/pdf_text.h"

#include "core/clock.h"
#include "core/format.h"
#include "platform/assets.h"
#include "platform/error.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <optional>

namespace saku::pdf {

namespace {

// Has to match the family name stored in the bundled font files: layouts select the face by this
// name, and the private configuration holds no installed fonts to look it up in.
constexpr const char* kFamily = "Noto Sans JP";

// Text for Pango: valid UTF-8 without control characters other than tab and
// line breaks.
QByteArray layoutText(const QString& text) {
    QString clean = text;
    clean.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F;
    });
    return clean.toUtf8();
}

}  // namespace

// ---- fonts and text ----

Fonts::Fonts(const QStringList& files) {
    // A configuration made this way starts empty. Until the font map takes a reference nothing
    // else owns it, and the destructor does not run when a constructor throws, so the failure
    // paths below destroy it themselves.
    FcConfig* config = FcConfigCreate();
    if (!config) throw Error(QStringLiteral("フォントを読み込めませんでした"));
    for (const QString& path : files) {
        const QByteArray encoded = QFile::encodeName(path);
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded.constData()))) {
            FcConfigDestroy(config);
            throw Error(QStringLiteral("フォントを読み込めませんでした: %1").arg(path));
        }
    }
    // The set belongs to `config` and is not freed here. One file can hold several faces, so the
    // test is for fewer fonts than files: two files that yield one font are refused.
    FcFontSet* loaded = FcConfigGetFonts(config, FcSetApplication);
    if (!loaded || loaded->nfont < int(files.size())) {
        FcConfigDestroy(config);
        throw Error(QStringLiteral("フォントを読み込めませんでした: %1").arg(files.join(QStringLiteral(", "))));
    }
    // The FreeType type is asked for by name because the cast below needs a Fontconfig-based map,
    // which the platform's default map need not be.
    map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map_) {
        FcConfigDestroy(config);
        throw Error(QStringLiteral("フォントを読み込めませんでした"));
    }
    // Set before the context exists, so that font lookups go to the private configuration from the
    // start.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    context_ = pango_font_map_create_context(map_);
    pango_cairo_context_set_resolution(context_, 72.0);  // sizes in points
    // Without hinting, glyph advances keep their exact widths instead of being fitted to a pixel
    // grid, so text measures the same as it prints.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // With rounding on, glyphs would snap to whole device units, here whole points, and small text
    // would be spaced unevenly.
    pango_context_set_round_glyph_positions(context_, FALSE);
    // Japanese and Chinese share code points for many characters; the language makes the font
    // choose the Japanese shapes.
    pango_context_set_language(context_, pango_language_from_string("ja"));
}

// A layout holds its own reference to the context, so layouts handed out earlier stay usable after
// this.
Fonts::~Fonts() {
    if (context_) g_object_unref(context_);
    if (map_) g_object_unref(map_);
}

Layout Fonts::layout(const QString& text, double size, bool bold, double width) const {
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango counts in 1/1024 point: a size of 10.5 becomes 10752.
    pango_font_description_set_size(font, int(std::lround(size * PANGO_SCALE)));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A layout without a set width does not wrap. With one, lines break between words where
    // possible and inside a word too long for the line, so long unbroken text stays within the
    // width.
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    const QByteArray utf8 = layoutText(text);
    pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    return Layout(layout, g_object_unref);
}

Layout Fonts::line(const QString& text, double size, bool bold, double width) const {
    // A height of -1 limits each paragraph to one line, not the whole layout, so line breaks
    // become spaces first. The width is raised to at least 1 because layout() takes 0 or less as
    // unlimited, which would leave nothing to cut.
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Layout l = layout(flat, size, bold, std::max(width, 1.0));
    pango_layout_set_height(l.get(), -1);  // one line
    pango_layout_set_ellipsize(l.get(), PANGO_ELLIPSIZE_END);
    return l;
}

// Every new font configuration costs about 10 ms and leaves some 25 KB
// behind in the font libraries, so it is kept while the files stay the
// same. Changed files are loaded anew.
std::shared_ptr<const Fonts> loadFonts() {
    const QString assets = assetsDirectory();
    if (assets.isEmpty()) throw Error(QStringLiteral("フォントが見つかりません: %1").arg(regularFontFile()));
    QStringList files;
    QString key;
    for (const QString& name : {regularFontFile(), boldFontFile()}) {
        const QFileInfo info(QDir(assets).filePath(name));
        if (!info.isFile() || !info.isReadable())
            throw Error(QStringLiteral("フォントを読み込めませんでした: %1").arg(info.filePath()));
        files << info.absoluteFilePath();
        // Path, size and time of both files form the key. The file checks above run on cached
        // calls too, so a font removed later raises an error.
        key += QStringLiteral("%1|%2|%3\n")
                   .arg(info.absoluteFilePath())
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Kept for the life of the program on purpose: destroying font maps at
    // exit would race the font libraries' own teardown.
    static auto* cached = new std::pair<QString, std::shared_ptr<const Fonts>>();
    if (cached->second && cached->first == key) return cached->second;
    // If loading throws, the old cache entry stays. Once it is replaced, documents still holding
    // the earlier fonts keep them alive through their own pointer.
    auto fonts = std::make_shared<const Fonts>(files);
    *cached = {key, fonts};
    return fonts;
}

double layoutHeight(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return double(h) / PANGO_SCALE;
}

double layoutWidth(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return double(w) / PANGO_SCALE;
}

void drawLayout(cairo_t* cr, PangoLayout* layout, double x, double y) {
    // Pango places the layout's top left corner, not its baseline, at the current point.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

QString creationDate(const DateTime& now) {
    const DateTime local = now.toLocal();
    // Reading the local clock fields as if they were UTC shifts the instant by exactly the offset:
    // 09:30 at +09:00 is 00:30 UTC, and the difference is 540 minutes.
    const DateTime sameFieldsInUtc =
        DateTime::utc(local.year(), local.month(), local.day(), local.hour(), local.minute(), local.second(),
                      local.millisecond(), local.microsecond());
    const int64_t offsetMinutes = (sameFieldsInUtc.micros() - local.micros()) / (60 * 1000000LL);
    // The sign is taken off before dividing, since / and % would carry it into both parts: -210
    // gives "-03:30".
    const int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return formatLocal(local, u"yyyy-MM-ddTHH:mm:00") + (offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// ---- the document ----

namespace {

// Hands cairo's output to a sink; a failure of the sink is kept (it must not
// unwind through cairo) and raised once cairo has returned.
struct Output {
    ByteSink& sink;
    std::optional<Error> failure;
};

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* output = static_cast<Output*>(closure);
    // cairo may call again after a failed write; the first failure is kept and the sink gets no
    // more data.
    if (output->failure) return CAIRO_STATUS_WRITE_ERROR;
    try {
        output->sink.write(reinterpret_cast<const char*>(data), length);
    } catch (const Error& e) {
        output->failure = e;
        return CAIRO_STATUS_WRITE_ERROR;
    } catch (const std::exception& e) {
        output->failure = Error(QString::fromLocal8Bit(e.what()));
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void writeDocument(ByteSink& sink, double width, double height, const QString& title,
                   const std::function<void(cairo_t*)>& paint) {
    // The surface keeps this address and writes through it until it is destroyed, so it has to
    // outlive the surface.
    Output output{sink, std::nullopt};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &output, width, height);
    const QByteArray titleBytes = title.toUtf8();
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, titleBytes.constData());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "サクモル！ PC管理");
    const QByteArray created = creationDate(clock::now()).toUtf8();
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, created.constData());
    cairo_t* cr = cairo_create(surface);
    try {
        paint(cr);
    } catch (...) {
        // Destroying the surface can still send bytes to the sink; a failure there is dropped in
        // favour of the exception from `paint`.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        throw;
    }
    // Read now, because the status goes away with the context.
    const cairo_status_t drawing = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the sink can still fail here and the surface's
    // status counts only afterwards.
    cairo_surface_finish(surface);
    const cairo_status_t status = drawing != CAIRO_STATUS_SUCCESS ? drawing : cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Checked first because cairo would report a failed sink as a mere write error.
    if (output.failure) throw *output.failure;
    if (status != CAIRO_STATUS_SUCCESS)
        throw Error(
            QStringLiteral("PDFを作成できませんでした: %1").arg(QString::fromUtf8(cairo_status_to_string(status))));
}

}  // namespace saku::pdf
