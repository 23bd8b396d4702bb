#include "formats/pdf_service.h"
#include "formats/image_kind.h"
#include "formats/pdf_text.h"

#include "formats/output_paths.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "platform/file_io.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cairo.h>
#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include <sys/mman.h>

namespace saku {

namespace {

using pdf::drawLayout;
using pdf::Fonts;
using pdf::Layout;
using pdf::layoutHeight;
using pdf::layoutWidth;

// A4 portrait in points, and the margins.
constexpr double kPageWidth = pdf::kA4ShortSide;
constexpr double kPageHeight = pdf::kA4LongSide;
constexpr double kMarginLeft = 28;
constexpr double kMarginTop = 24;
constexpr double kMarginRight = 28;
constexpr double kMarginBottom = 22;
constexpr double kContentWidth = kPageWidth - kMarginLeft - kMarginRight;

constexpr double kLabelWidth = 80;   // label column of a label/value line
constexpr double kFramePadding = 8;  // inner margin of a work's frame
constexpr double kCellPadding = 3;   // inner margin of a photo cell
constexpr double kGridGap = 6;       // between photo cells and rows

// The most of one field that the document shows. A page holds some two
// thousand characters, so a name is never longer on paper and a text runs
// over at most about ten pages; longer ones (a package may carry a field of
// many megabytes) are cut with "…" before they are laid out, which would
// otherwise take minutes and gigabytes.
constexpr qsizetype kMaxNameChars = 2000;
constexpr qsizetype kMaxTextChars = 20000;

// ---- image headers ----

uint16_t be16(const uchar* p) { return uint16_t(p[0] << 8 | p[1]); }

// EXIF orientation from an APP1 segment's payload; 1 when absent or odd.
int exifOrientation(const uchar* p, size_t size) {
    if (size < 14 || memcmp(p, "Exif\0\0", 6) != 0) return 1;
    const uchar* tiff = p + 6;
    const size_t n = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(tiff[at] | tiff[at + 1] << 8) : uint32_t(tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8 | uint32_t(tiff[at + 2]) << 16 |
                            uint32_t(tiff[at + 3]) << 24
                      : uint32_t(tiff[at]) << 24 | uint32_t(tiff[at + 1]) << 16 | uint32_t(tiff[at + 2]) << 8 |
                            uint32_t(tiff[at + 3]);
    };
    if (u16(2) != 42) return 1;
    const uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const uint32_t count = u16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > n) return 1;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// Size, colour components and orientation of a JPEG that a PDF can hold as it
// is (8-bit Huffman-coded: baseline, extended or progressive).
bool readJpegHeader(const QByteArray& bytes, PdfPhoto& photo) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t n = size_t(bytes.size());
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    size_t pos = 2;
    int orientation = 1;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF) return false;
        uchar marker = p[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // image data before a frame header
        if (pos + 2 > n) return false;
        const size_t length = be16(p + pos);
        if (length < 2 || pos + length > n) return false;
        const uchar* segment = p + pos + 2;
        const size_t segmentSize = length - 2;
        if (marker == 0xE1 && orientation == 1) orientation = exifOrientation(segment, segmentSize);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (marker > 0xC2) return false;  // lossless, hierarchical or arithmetic coding
            if (segmentSize < 6 || segment[0] != 8) return false;
            const int height = be16(segment + 1);
            const int width = be16(segment + 3);
            const int components = segment[5];
            if (width <= 0 || height <= 0 || (components != 1 && components != 3 && components != 4)) return false;
            photo.width = width;
            photo.height = height;
            photo.orientation = orientation;
            photo.jpeg = true;
            return true;
        }
        pos += length;
    }
    return false;
}

struct ReadCursor {
    const QByteArray* bytes;
    qsizetype at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes->size() - cursor->at < qsizetype(length)) return CAIRO_STATUS_READ_ERROR;
    memcpy(data, cursor->bytes->constData() + cursor->at, length);
    cursor->at += length;
    return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<_cairo_surface> ownSurface(cairo_surface_t* surface) {
    return std::shared_ptr<_cairo_surface>(surface, cairo_surface_destroy);
}

struct Line {
    double height;    // logical height in points
    double baseline;  // from the line's top
    double x;         // logical left edge
};

std::vector<Line> linesOf(PangoLayout* layout) {
    std::vector<Line> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        lines.push_back({double(y1 - y0) / PANGO_SCALE, double(pango_layout_iter_get_baseline(iter) - y0) / PANGO_SCALE,
                         double(logical.x) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

// ---- flowing blocks ----

using Draw = std::function<void(cairo_t*, double x, double y)>;

// The smallest unit of the flow; never split over two pages.
struct Piece {
    double height;
    Draw draw;  // at the piece's top left
};

struct Block {
    enum class Kind { content, gap, pageBreak };
    Kind kind = Kind::content;
    double gap = 0;
    bool framed = false;        // a work's frame around the pieces
    bool keepWithNext = false;  // moves on with the next content block
    std::vector<Piece> pieces;
    // Put above the block when it starts a page (a site's heading above its
    // photos that went on to the next page).
    std::vector<Piece> continuedHeading;

    double height() const {
        double total = framed ? 2 * kFramePadding : 0;
        for (const Piece& p : pieces) total += p.height;
        return total;
    }

    static Block space(double height) {
        Block b;
        b.kind = Kind::gap;
        b.gap = height;
        return b;
    }
    static Block newPage() {
        Block b;
        b.kind = Kind::pageBreak;
        return b;
    }
};

// Pieces of a text, one per line, so a long text can flow on.
std::vector<Piece> textPieces(const Layout& layout, double indent = 0) {
    std::vector<Piece> pieces;
    const std::vector<Line> lines = linesOf(layout.get());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line line = lines[i];
        pieces.push_back({line.height, [layout, i, line, indent](cairo_t* cr, double x, double y) {
                              cairo_move_to(cr, x + indent + line.x, y + line.baseline);
                              pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout.get(), int(i)));
                          }});
    }
    return pieces;
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

void paintPhoto(cairo_t* cr, const PdfPhoto& photo, double x, double y, double w, double h) {
    if (w <= 0 || h <= 0 || !photo.surface) return;
    const double dw = photo.displayWidth(), dh = photo.displayHeight();
    const double scale = std::min(w / dw, h / dh);
    const double left = x + (w - dw * scale) / 2;
    const double top = y + (h - dh * scale) / 2;
    const double W = photo.width, H = photo.height;
    // Stored pixels → upright pixels for each EXIF orientation.
    cairo_matrix_t m;
    switch (photo.orientation) {
    case 2: cairo_matrix_init(&m, -1, 0, 0, 1, W, 0); break;
    case 3: cairo_matrix_init(&m, -1, 0, 0, -1, W, H); break;
    case 4: cairo_matrix_init(&m, 1, 0, 0, -1, 0, H); break;
    case 5: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case 6: cairo_matrix_init(&m, 0, 1, -1, 0, H, 0); break;
    case 7: cairo_matrix_init(&m, 0, -1, -1, 0, H, W); break;
    case 8: cairo_matrix_init(&m, 0, -1, 1, 0, 0, W); break;
    default: cairo_matrix_init_identity(&m); break;
    }
    // The surface (a stand-in pixel for a JPEG, the decoded pixels of a PNG)
    // covers the stored W × H pixels.
    const double sw = cairo_image_surface_get_width(photo.surface.get());
    const double sh = cairo_image_surface_get_height(photo.surface.get());
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, scale, scale);
    cairo_transform(cr, &m);
    cairo_scale(cr, W / sw, H / sh);
    cairo_set_source_surface(cr, photo.surface.get(), 0, 0);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Lays out one report and paints it page by page.
class Document {
public:
    Document(const DataSet& store, const Report& report) : store_(store), report_(report) {}

    // Lays the report out and writes the document's bytes to `sink`.
    void render(ByteSink& sink) {
        header_ = fonts_.layout(QStringLiteral("日報"), 22, true);
        date_ = fonts_.layout(formatLocal(report_.date, u"yyyy年M月d日"), 12, true);
        headerHeight_ = std::max(layoutHeight(header_.get()), layoutHeight(date_.get()));
        footerHeight_ = layoutHeight(fonts_.layout(QStringLiteral("サクモル！"), 8, false).get());

        std::vector<Block> blocks;
        blocks.push_back(Block::space(10));
        blocks.push_back(
            rowBlock(QStringLiteral("作成者"), shortenedText(report_.worker, kMaxNameChars), kContentWidth));
        blocks.push_back(Block::space(8));
        for (const Work& work : report_.works) addWork(blocks, work);
        flow(blocks);
        paint(sink);
    }

private:
    // A label in bold in an 80-point column and the value beside it.
    std::vector<Piece> row(const QString& label, const QString& value, double width) {
        const Layout labelLayout = fonts_.layout(label, 12, true, kLabelWidth);
        const Layout valueLayout =
            fonts_.layout(value.isEmpty() ? QStringLiteral("―") : value, 12, false, width - kLabelWidth);
        std::vector<Piece> pieces = textPieces(valueLayout, kLabelWidth);
        const Draw first = pieces.front().draw;
        pieces.front().draw = [labelLayout, first](cairo_t* cr, double x, double y) {
            drawLayout(cr, labelLayout.get(), x, y);
            first(cr, x, y);
        };
        // A label taller than its value keeps its room below.
        double valueHeight = 0;
        for (const Piece& p : pieces) valueHeight += p.height;
        const double labelHeight = layoutHeight(labelLayout.get());
        if (labelHeight > valueHeight) pieces.back().height += labelHeight - valueHeight;
        return pieces;
    }

    Block rowBlock(const QString& label, const QString& value, double width) {
        Block b;
        b.pieces = row(label, value, width);
        return b;
    }

    void addWork(std::vector<Block>& blocks, const Work& work) {
        const std::vector<PdfPhoto> photos = ReportPdfService::loadPhotos(store_, work);
        const double area = ReportPdfService::photoAreaHeight(work, photos);
        const double inner = kContentWidth - 2 * kFramePadding;

        Block frame;
        frame.framed = true;
        auto add = [&frame](std::vector<Piece> pieces) {
            for (Piece& p : pieces) frame.pieces.push_back(std::move(p));
        };
        const QString site = shortenedText(siteName(store_.data, work), kMaxNameChars);
        add(textPieces(fonts_.layout(site, 15, true, inner)));
        if (!work.address.isEmpty())
            add(textPieces(fonts_.layout(QStringLiteral("住所: ") + shortenedText(work.address, kMaxNameChars), 12,
                                         false, inner)));
        const QString time = QStringLiteral("時間: ") + formatHm(work.start) + QStringLiteral(" - ") +
                             formatWorkEnd(work.start, work.end) + QStringLiteral("　休憩 ") +
                             QString::number(work.breakMinutes) + QStringLiteral("分　実作業 ") +
                             QString::number(double(workMinutes(work)) / 60.0, 'f', 1) + QStringLiteral("時間");
        add(textPieces(fonts_.layout(time, 12, false, inner)));
        frame.pieces.push_back({5, [](cairo_t*, double, double) {}});
        add(row(QStringLiteral("作業内容"), shortenedText(work.content, kMaxTextChars), inner));
        if (!work.companions.isEmpty())
            add(row(QStringLiteral("応援・同行者"),
                    shortenedText(work.companions.join(QStringLiteral("、")), kMaxTextChars), inner));
        blocks.push_back(std::move(frame));
        blocks.push_back(Block::space(10));

        if (!photos.empty()) {
            if (ReportPdfService::requiresDedicatedPhotoPage(work, photos)) blocks.push_back(Block::newPage());
            // The heading never stays behind alone at the foot of a page.
            const std::vector<Piece> continued = continuedHeading(site);
            Block heading;
            heading.keepWithNext = true;
            heading.pieces =
                textPieces(fonts_.layout(QStringLiteral("写真（%1枚）").arg(photos.size()), 12, true, kContentWidth));
            heading.continuedHeading = continued;
            blocks.push_back(std::move(heading));
            blocks.push_back(Block::space(5));
            addPhotoRows(blocks, photos, area, continued);
        }
        const QString memo = work.photoMemo.trimmed();
        if (!memo.isEmpty()) {
            blocks.push_back(Block::space(6));
            blocks.push_back(
                rowBlock(QStringLiteral("写真全体メモ"), shortenedText(memo, kMaxTextChars), kContentWidth));
        }
        blocks.push_back(Block::space(10));
    }

    // "<site>（続き）" on one line: a name too long for it ends with "…".
    std::vector<Piece> continuedHeading(const QString& site) {
        const Layout suffix = fonts_.layout(QStringLiteral("（続き）"), 12, true);
        const double suffixWidth = layoutWidth(suffix.get());
        const Layout name = fonts_.layout(site, 12, true, std::max(kContentWidth - suffixWidth, 1.0));
        pango_layout_set_height(name.get(), -1);  // one line
        pango_layout_set_ellipsize(name.get(), PANGO_ELLIPSIZE_END);
        const double nameWidth = layoutWidth(name.get());
        const double height = std::max(layoutHeight(name.get()), layoutHeight(suffix.get()));
        return {{height,
                 [name, suffix, nameWidth](cairo_t* cr, double x, double y) {
                     drawLayout(cr, name.get(), x, y);
                     drawLayout(cr, suffix.get(), x + nameWidth, y);
                 }},
                {5, [](cairo_t*, double, double) {}}};
    }

    void addPhotoRows(std::vector<Block>& blocks, const std::vector<PdfPhoto>& photos, double area,
                      const std::vector<Piece>& continuedHeading) {
        const int n = int(photos.size());
        const ReportPdfService::Grid g = ReportPdfService::grid(n);
        const double rowHeight = ReportPdfService::photoRowHeight(n, area);
        const double cellWidth = (kContentWidth - (g.columns - 1) * kGridGap) / g.columns;
        for (int r = 0; r < g.rows; ++r) {
            if (r > 0) blocks.push_back(Block::space(kGridGap));
            std::vector<std::function<void(cairo_t*, double, double)>> cells;
            for (int c = 0; c < g.columns; ++c) {
                const int index = r * g.columns + c;
                if (index >= n) break;  // the rest of the last row stays empty
                cells.push_back(photoCell(photos[size_t(index)], cellWidth, rowHeight));
            }
            Block b;
            b.continuedHeading = continuedHeading;
            b.pieces.push_back({rowHeight, [cells, cellWidth](cairo_t* cr, double x, double y) {
                                    for (size_t c = 0; c < cells.size(); ++c)
                                        cells[c](cr, x + double(c) * (cellWidth + kGridGap), y);
                                }});
            blocks.push_back(std::move(b));
        }
    }

    std::function<void(cairo_t*, double, double)> photoCell(const PdfPhoto& photo, double width, double height) {
        const double innerWidth = width - 2 * kCellPadding;
        const double innerHeight = height - 2 * kCellPadding;
        const QString description = shortenedText(photo.description.trimmed(), kMaxNameChars);
        Layout caption;
        double captionHeight = 0;
        if (!description.isEmpty()) {
            caption = fonts_.layout(description, 8.5, false, innerWidth);
            // A caption never pushes the picture out of its cell: it keeps at
            // most half of the cell and ends with "…" when cut.
            const double limit = innerHeight / 2 - kCellPadding;
            if (layoutHeight(caption.get()) > limit) {
                pango_layout_set_height(caption.get(), int(limit * PANGO_SCALE));
                pango_layout_set_ellipsize(caption.get(), PANGO_ELLIPSIZE_END);
            }
            captionHeight = layoutHeight(caption.get());
        }
        const double imageHeight = innerHeight - (captionHeight > 0 ? captionHeight + kCellPadding : 0);
        return [photo, caption, width, height, innerWidth, imageHeight](cairo_t* cr, double x, double y) {
            cairo_save(cr);
            cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
            cairo_set_source_rgb(cr, 245 / 255.0, 245 / 255.0, 245 / 255.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 224 / 255.0, 224 / 255.0, 224 / 255.0);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_restore(cr);
            paintPhoto(cr, photo, x + kCellPadding, y + kCellPadding, innerWidth, imageHeight);
            if (caption) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                drawLayout(cr, caption.get(), x + kCellPadding, y + kCellPadding + imageHeight + kCellPadding);
            }
        };
    }

    // ---- pagination ----

    struct Placed {
        double y;
        Draw draw;
        double x;
    };
    struct Frame {
        double top, height;
    };
    struct Page {
        std::vector<Placed> items;
        std::vector<Frame> frames;
    };

    double bodyTop() const { return kMarginTop + headerHeight_; }
    double bodyBottom() const { return kPageHeight - kMarginBottom - footerHeight_; }

    void flow(const std::vector<Block>& blocks) {
        pages_.assign(1, Page{});
        double y = bodyTop();
        bool used = false;  // the current page holds content
        auto newPage = [&] {
            pages_.push_back(Page{});
            y = bodyTop();
            used = false;
        };
        const double pageRoom = bodyBottom() - bodyTop();
        for (size_t b = 0; b < blocks.size(); ++b) {
            const Block& block = blocks[b];
            if (block.kind == Block::Kind::gap) {
                if (y + block.gap > bodyBottom())
                    newPage();
                else
                    y += block.gap;
                continue;
            }
            if (block.kind == Block::Kind::pageBreak) {
                if (used) newPage();
                continue;
            }
            const double pad = block.framed ? kFramePadding : 0;
            const double x = kMarginLeft + pad;
            const double total = block.height();
            double needed = total;
            if (block.keepWithNext) {
                for (size_t n = b + 1; n < blocks.size(); ++n) {
                    if (blocks[n].kind == Block::Kind::gap) {
                        needed += blocks[n].gap;
                        continue;
                    }
                    if (blocks[n].kind == Block::Kind::content) needed += blocks[n].height();
                    break;
                }
                if (needed > pageRoom) needed = total;
            }
            // A block that does not fit moves to the next page; one taller
            // than a whole page flows on over as many pages as it needs.
            if (y + needed > bodyBottom() && used && needed <= pageRoom) newPage();
            size_t i = 0;
            while (i < block.pieces.size()) {
                // The page stays "unused" below the heading: a block that
                // does not fit there is cut rather than moved on again.
                if (!used && y == bodyTop()) {
                    for (const Piece& p : block.continuedHeading) {
                        pages_.back().items.push_back({y, p.draw, kMarginLeft});
                        y += p.height;
                    }
                }
                const double room = bodyBottom() - y - 2 * pad;
                size_t j = i;
                double height = 0;
                while (j < block.pieces.size() && height + block.pieces[j].height <= room + 1e-6)
                    height += block.pieces[j++].height;
                if (j == i) {
                    if (used) {
                        newPage();
                        continue;
                    }
                    height = block.pieces[j++].height;  // taller than a page: clipped there
                }
                Page& page = pages_.back();
                if (block.framed) page.frames.push_back({y, height + 2 * pad});
                double top = y + pad;
                for (size_t k = i; k < j; ++k) {
                    page.items.push_back({top, block.pieces[k].draw, x});
                    top += block.pieces[k].height;
                }
                y += height + 2 * pad;
                used = true;
                i = j;
                if (i < block.pieces.size()) newPage();
            }
        }
    }

    void paint(ByteSink& sink) {
        const QString title = QStringLiteral("日報 ") + shortenedText(report_.worker, kMaxNameChars);
        pdf::writeDocument(sink, kPageWidth, kPageHeight, title, [this](cairo_t* cr) {
            const int count = int(pages_.size());
            for (int index = 0; index < count; ++index) {
                const Page& page = pages_[size_t(index)];
                cairo_set_source_rgb(cr, 0, 0, 0);
                paintHeader(cr);
                for (const Frame& f : page.frames) {
                    cairo_save(cr);
                    roundedRectangle(cr, kMarginLeft + 0.5, f.top + 0.5, kContentWidth - 1, f.height - 1, 3);
                    cairo_set_source_rgb(cr, 189 / 255.0, 189 / 255.0, 189 / 255.0);
                    cairo_set_line_width(cr, 1);
                    cairo_stroke(cr);
                    cairo_restore(cr);
                }
                for (const Placed& item : page.items) {
                    cairo_set_source_rgb(cr, 0, 0, 0);
                    item.draw(cr, item.x, item.y);
                }
                cairo_set_source_rgb(cr, 0, 0, 0);
                paintFooter(cr, index + 1, count);
                cairo_show_page(cr);
            }
        });
    }

    void paintHeader(cairo_t* cr) {
        drawLayout(cr, header_.get(), kMarginLeft, kMarginTop + (headerHeight_ - layoutHeight(header_.get())) / 2);
        drawLayout(cr, date_.get(), kPageWidth - kMarginRight - layoutWidth(date_.get()),
                   kMarginTop + (headerHeight_ - layoutHeight(date_.get())) / 2);
    }

    void paintFooter(cairo_t* cr, int page, int count) {
        const Layout name = fonts_.layout(QStringLiteral("サクモル！"), 8, false);
        const Layout number = fonts_.layout(QStringLiteral("%1 / %2").arg(page).arg(count), 8, false);
        const double top = kPageHeight - kMarginBottom - footerHeight_;
        drawLayout(cr, name.get(), kMarginLeft, top + (footerHeight_ - layoutHeight(name.get())) / 2);
        drawLayout(cr, number.get(), kPageWidth - kMarginRight - layoutWidth(number.get()),
                   top + (footerHeight_ - layoutHeight(number.get())) / 2);
    }

    const DataSet& store_;
    const Report& report_;
    std::shared_ptr<const Fonts> fontsHolder_ = pdf::loadFonts();
    const Fonts& fonts_ = *fontsHolder_;
    Layout header_, date_;
    double headerHeight_ = 0, footerHeight_ = 0;
    std::vector<Page> pages_;
};

}  // namespace

ReportPdfService::Grid ReportPdfService::grid(int photoCount) {
    Grid g;
    if (photoCount <= 0) return g;
    g.columns = photoCount <= 3 ? photoCount : photoCount == 4 ? 2 : 3;
    g.rows = (photoCount + g.columns - 1) / g.columns;
    g.maxRowHeight = photoCount == 1 ? 300 : photoCount == 2 ? 260 : photoCount == 3 ? 220 : 230;
    return g;
}

namespace {

// Memory for a whole photo file. Large files get memory aligned for huge
// pages, so that filling it costs a handful of page faults instead of one per
// 4 KB (which dominates the time of a document with big camera pictures).
struct PhotoBuffer {
    char* data = nullptr;
    size_t size = 0;
    PhotoBuffer() = default;
    PhotoBuffer(const PhotoBuffer&) = delete;
    PhotoBuffer& operator=(const PhotoBuffer&) = delete;
    ~PhotoBuffer() { std::free(data); }
};

constexpr size_t kHugePage = size_t(2) << 20;

std::shared_ptr<PhotoBuffer> readPhotoFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const qint64 length = file.size();
    if (length <= 0 || length > (qint64(1) << 31)) return nullptr;
    auto buffer = std::make_shared<PhotoBuffer>();
    const size_t wanted = size_t(length);
    if (wanted >= kHugePage / 2) {
        const size_t rounded = (wanted + kHugePage - 1) / kHugePage * kHugePage;
        void* memory = nullptr;
        if (posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
        madvise(memory, rounded, MADV_HUGEPAGE);
        buffer->data = static_cast<char*>(memory);
    } else {
        buffer->data = static_cast<char*>(std::malloc(wanted));
        if (!buffer->data) return nullptr;
    }
    // A file that shrank meanwhile gives what is there.
    while (buffer->size < wanted) {
        const qint64 n = file.read(buffer->data + buffer->size, qint64(wanted - buffer->size));
        if (n < 0) return nullptr;
        if (n == 0) break;
        buffer->size += size_t(n);
    }
    return buffer;
}

// What cairo keeps with a JPEG until the document is done with it.
struct KeptJpeg {
    QByteArray bytes;
    std::shared_ptr<const void> owner;
};

std::optional<PdfPhoto> imageFrom(const QByteArray& bytes, std::shared_ptr<const void> owner = nullptr) {
    PdfPhoto photo;
    if (readJpegHeader(bytes, photo)) {
        // The page embeds the file's JPEG bytes as they are: the PDF image
        // takes its size from the JPEG and fills the area the surface is
        // painted into, so one opaque pixel stands in for the picture.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
        auto* kept = new KeptJpeg{bytes, owner};  // cairo releases it
        const cairo_status_t status = cairo_surface_set_mime_data(
            surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(kept->bytes.constData()),
            (unsigned long)kept->bytes.size(), [](void* data) { delete static_cast<KeptJpeg*>(data); }, kept);
        if (status != CAIRO_STATUS_SUCCESS) {
            delete kept;
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
        photo.bytes = bytes;
        photo.owner = std::move(owner);
        photo.surface = ownSurface(surface);
        return photo;
    }
    if (imageKindOf(bytes) != ImageKind::png) {
        // Any other picture Qt can read (BMP, GIF, WebP, ...) is embedded as
        // lossless PNG; its first frame stands for an animation.
        QImage image;
        if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull()) return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
        buffer.close();
        return imageFrom(png);
    }
    {
        ReadCursor cursor{&bytes};
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &cursor);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
        photo.jpeg = false;
        photo.width = cairo_image_surface_get_width(surface);
        photo.height = cairo_image_surface_get_height(surface);
        photo.bytes = bytes;
        photo.surface = ownSurface(surface);
        if (photo.width <= 0 || photo.height <= 0) return std::nullopt;
        return photo;
    }
}

}  // namespace

std::optional<PdfPhoto> ReportPdfService::readImage(const QByteArray& bytes) { return imageFrom(bytes); }

std::vector<PdfPhoto> ReportPdfService::loadPhotos(const DataSet& store, const Work& work) {
    std::vector<PdfPhoto> photos;
    for (const Photo& photo : work.photos) {
        QString path;
        try {
            path = store.resolveManagedPath(photo.path);
        } catch (const Error&) {
            continue;  // a refused path is left out
        }
        if (!QFileInfo(path).isFile()) continue;
        const std::shared_ptr<PhotoBuffer> file = readPhotoFile(path);
        if (!file) continue;  // unreadable
        // A view of the buffer, which the photo (and cairo) keep alive.
        const QByteArray bytes = QByteArray::fromRawData(file->data, qsizetype(file->size));
        std::optional<PdfPhoto> image = imageFrom(bytes, file);
        if (!image) continue;
        image->description = photo.description;
        photos.push_back(std::move(*image));
    }
    return photos;
}

bool ReportPdfService::requiresDedicatedPhotoPage(const Work& work, const std::vector<PdfPhoto>& photos) {
    qsizetype length = work.content.trimmed().size() + work.photoMemo.trimmed().size();
    for (const PdfPhoto& photo : photos) {
        const qsizetype d = photo.description.trimmed().size();
        if (d > 120) return true;
        length += d;
    }
    return length > 900;
}

double ReportPdfService::photoAreaHeight(const Work& work, const std::vector<PdfPhoto>& photos) {
    if (photos.empty()) return 0;
    const qsizetype text = work.sourceSite.size() + work.address.size() + work.content.size() +
                           work.companions.join(QStringLiteral("、")).size() + work.photoMemo.size();
    const int64_t lines = std::clamp<int64_t>((int64_t(text) + 51) / 52, 4, 22);
    const double available = 743.89 - (13.0 * double(lines) + 92);
    qsizetype longest = 0;
    for (const PdfPhoto& photo : photos) longest = std::max(longest, photo.description.trimmed().size());
    const int rows = grid(int(photos.size())).rows;
    const double minimum = rows * (longest > 80 ? 220.0 : 120.0) + (rows - 1) * 6.0;
    // With more photos than a work normally holds the minimum may pass 500;
    // the minimum wins then.
    return std::max(minimum, std::min(available, 500.0));
}

double ReportPdfService::photoRowHeight(int photoCount, double areaHeight) {
    const Grid g = grid(photoCount);
    if (g.rows == 0) return 0;
    const double height = (areaHeight - (g.rows - 1) * kGridGap) / g.rows;
    return std::clamp(height, 96.0, g.maxRowHeight);
}

void ReportPdfService::write(const QString& path, const DataSet& store, const Report& report) {
    // The bytes go straight to the temporary file, so a document with large
    // photos is not held in memory as a whole; on any failure the temporary
    // file goes and `path` stays as it was.
    checkOutputPath(store, path);
    Document document(store, report);
    writeFileAtomically(
        path, [&](ByteSink& sink) { document.render(sink); }, FileAccess::shared);
}

QByteArray ReportPdfService::build(const DataSet& store, const Report& report) {
    struct Bytes : ByteSink {
        QByteArray out;
        void write(const char* data, size_t size) override { out.append(data, qsizetype(size)); }
    } bytes;
    // The photo files make up nearly all of the document.
    qint64 expected = 256 * 1024;
    for (const Work& work : report.works)
        for (const Photo& photo : work.photos) {
            try {
                expected += QFileInfo(store.resolveManagedPath(photo.path)).size();
            } catch (const Error&) {}
        }
    bytes.out.reserve(qsizetype(std::min<qint64>(expected, qint64(1) << 30)));
    Document document(store, report);
    document.render(bytes);
    return bytes.out;
}

}  // namespace saku
