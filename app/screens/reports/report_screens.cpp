/*
 * Builds the report list, the ledger page around it and the modal detail dialog of one report.
 * Texts are copied out of the data set when a widget is built, and clicks carry a report id or an
 * index on from there, so the data may change behind an open screen. An activated row queues its
 * id, and showReportDetail looks the report up at that later moment. The detail works on its own
 * copy of the report; its linking buttons close it first and then ask their question against the
 * data as it stands by then. The output buttons pass reports on to the save functions.
 */
#include "screens/reports/report_screens.h"

#include "core/format.h"
#include "core/labor.h"
#include "core/linking.h"
#include "core/lookup.h"
#include "core/shown_records.h"
#include "core/texts.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/import/import_prompts.h"
#include "screens/reports/output_actions.h"
#include "screens/widgets/activating_views.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/thumbnails.h"
#include "storage/store.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace saku {

namespace {

// The text offsets in ReportRowDelegate::paint are laid out for this height: the title takes
// pixels 12 to 34 and the subtitle 36 to 56 of the 68. Changing it alone moves the badge, which is
// centred, but not the texts.
constexpr int kRowHeight = 68;
constexpr int kBadgeSize = 40;
constexpr int kPhotoWidth = 180;
constexpr int kPhotoHeight = 130;
constexpr int kPhotoGap = 8;
// Fixed width of the detail's content. It also decides how many photos fit on a line and how wide
// the dialog opens, so all three follow a change here.
constexpr int kDetailWidth = 600;

// ---- report list ----

struct ListRow {
    // The id is kept, not a pointer to the report, so a row stays usable after the data set has
    // changed.
    QString id;
    QString title;
    QString subtitle;
    // Day of the month in local time, as painted in the badge.
    int day = 0;
};

class ReportListModel : public QAbstractListModel {
public:
    // The rows are fixed once handed over: no method changes them and no change signal is sent.
    // Showing other reports means building a new list.
    explicit ReportListModel(std::vector<ListRow> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}

    // A flat list: a valid parent is itself a row and has no children, so it must report 0.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        const ListRow& r = rows_[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return r.title;
        case Qt::ToolTipRole: return r.title;
        case reportIdRole: return r.id;
        case reportSubtitleRole: return r.subtitle;
        case reportDayRole: return r.day;
        default: return {};
        }
    }

private:
    std::vector<ListRow> rows_;
};

// Paints a row: the day badge, the title and the subtitle, and a thin
// divider below every row but the last.
class ReportRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The same height for each row, which is what lets buildReportList switch on uniform item
    // sizes for the view.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const theme::Colors& c = theme::colors();
        // The view paints its rows with one painter, so pen, brush, font and render hint are put
        // back by restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        QColor hover = c.primary;
        hover.setAlphaF(0.06f);
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, hover);
        // The row the keyboard is on.
        if (option.state & QStyle::State_HasFocus) {
            // Drawn over the hover tint, so a row with both mouse and keyboard focus shows the two
            // together. The solid 3 pixel bar at the left edge marks the focus more plainly than
            // the tint alone.
            QColor focus = c.primary;
            focus.setAlphaF(0.12f);
            p->fillRect(r, focus);
            p->fillRect(QRect(r.left(), r.top(), 3, r.height()), c.primary);
        }

        // Centred in the row's height: (68 - 40) / 2 leaves 14 pixels above and below the circle.
        const QRectF badge(r.left() + 16, r.top() + (r.height() - kBadgeSize) / 2.0, kBadgeSize, kBadgeSize);
        p->setPen(Qt::NoPen);
        p->setBrush(c.primaryContainer);
        p->drawEllipse(badge);
        p->setPen(c.onPrimaryContainer);
        p->setFont(theme::font(15, true));
        p->drawText(badge, Qt::AlignCenter, QString::number(index.data(reportDayRole).toInt()));

        // The badge ends at 16 + 40 = 56, so the text starts 72 pixels from the row's left edge.
        const int textLeft = int(badge.right()) + 16;
        // Keeps 16 pixels free on the right. A row 600 wide starting at 0 has right() = 599, which
        // leaves 599 - 16 - 72 = 511 for the text. The lower bound of 0 stops a very narrow row
        // from giving a negative width.
        const int textWidth = std::max(0, r.right() - 16 - textLeft);
        const QFont titleFont = theme::font(15);
        const QFont subtitleFont = theme::font(13);
        p->setFont(titleFont);
        p->setPen(c.onSurface);
        // Shortened with the metrics of the very font it is drawn in; measuring with another font
        // would put the ellipsis in the wrong place.
        const QString title =
            QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
        p->drawText(QRect(textLeft, r.top() + 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
        p->setFont(subtitleFont);
        p->setPen(c.onSurfaceVariant);
        p->drawText(QRect(textLeft, r.top() + 36, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(reportSubtitleRole).toString());

        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(c.outlineVariant, 1));
            // bottom() is the row's last pixel line, and the added 0.5 puts the 1 pixel pen on the
            // middle of it. Without that, antialiasing would smear the line over two pixel lines.
            p->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        }
        p->restore();
    }
};

// Takes everything a row shows from the report now, so the report is not needed afterwards. The
// title lists one site name per work in the order of the works: two works at A and B give "A・B"
// after the worker, and two works at the same site name it twice.
ListRow listRow(const Data& data, const Report& report) {
    QStringList sites;
    for (const Work& w : report.works) sites.append(siteName(data, w));
    ListRow row;
    row.id = report.id;
    row.title = report.worker + kWideSpace + sites.join(QStringLiteral("・"));
    row.subtitle = formatDate(report.date) + kWideSpace + manDayText(reportMinutes(report), data);
    // Converted to local time first, since the calendar day can differ from that of the stored
    // time zone near midnight.
    row.day = report.date.toLocal().day();
    return row;
}

// ---- detail dialog ----

QPushButton* rowButton(const QString& text, const char* objectName, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons inside a QDialog are auto-default, so Enter could press one the user did not
    // aim at, such as a linking button that closes the dialog.
    button->setAutoDefault(false);
    button->setMinimumHeight(32);
    button->setStyleSheet(theme::flatButtonStyle(16, c.primary, QStringLiteral("padding: 0 12px; font-weight: 600;")));
    return button;
}

// A list row: title, subtitle and an optional trailing button.
QWidget* detailRow(const QString& title, const QString& subtitle, QPushButton* trailing, QWidget* parent,
                   const char* objectName) {
    // `trailing` may be null. A button that is given moves from its earlier parent to the row, so
    // it is deleted along with the row. The texts get the stretch, which pushes the button to the
    // right edge.
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    layout->addLayout(rowTexts(title, subtitle, row), 1);
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return row;
}

// Shows a photo's state in its picture box: the image scaled into 180 × 130
// (given), or the placeholder box saying it is on its way (`loading`) or
// cannot be shown.
void showPicture(QLabel* picture, const QImage& image, bool loading) {
    // Runs first with a null image for the placeholder and again when the loader delivers. A null
    // image on that second run means the picture could not be read, and the box then changes from
    // the loading text to the unavailable one.
    if (!image.isNull()) {
        picture->setObjectName(QStringLiteral("photoImage"));
        // Clears the placeholder style left by the first call; setPixmap then replaces the
        // placeholder text.
        picture->setStyleSheet(QString());
        QPixmap pixmap = QPixmap::fromImage(image);
        // The image was requested at twice the box size, 360 × 260. A ratio of 2 makes it take up
        // 180 × 130 again, while a dense screen can use all its pixels.
        pixmap.setDevicePixelRatio(2.0);
        picture->setPixmap(pixmap);
        return;
    }
    picture->setObjectName(loading ? QStringLiteral("photoLoading") : QStringLiteral("photoUnavailable"));
    picture->setText(loading ? QStringLiteral("読み込み中…") : QStringLiteral("写真を表示できません"));
    picture->setStyleSheet(theme::placeholderLabelStyle());
}

// The photo's picture box with its description below. The picture is
// fetched (when this computer has no copy yet) and decoded on the window's
// workers; the box shows a placeholder until it arrives.
QWidget* photoTile(const Store& store, ThumbnailCache& loader, const Photo& photo, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("photoTile"));
    tile->setFixedWidth(kPhotoWidth);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* picture = new QLabel(tile);
    picture->setFixedSize(kPhotoWidth, kPhotoHeight);
    picture->setAlignment(Qt::AlignCenter);
    // Stays empty when the store rejects the path. The empty name then selects the unavailable box
    // below and skips the loader.
    QString file;
    try {
        file = store.localPhotoFile(photo.path);
    } catch (const Error&) {
        // Outside the managed area: shown as unreadable.
    }
    showPicture(picture, QImage(), !file.isEmpty());
    if (!file.isEmpty()) {
        // Sharp on a 2× screen.
        loader.pictureFor(file, photo.path, QSize(kPhotoWidth, kPhotoHeight) * 2, picture,
                          [picture](const QImage& image) { showPicture(picture, image, false); });
    }
    column->addWidget(picture);
    const QString description = photo.description.trimmed();
    if (!description.isEmpty()) {
        QLabel* caption = wrappingLabel(description, 12, tile, c.onSurfaceVariant);
        caption->setObjectName(QStringLiteral("photoDescription"));
        column->addWidget(caption);
    }
    column->addStretch(1);
    return tile;
}

// Asks a linking question once the detail dialog has closed. `shown` is the
// entry as the detail showed it: another computer may have linked it since.
void afterClose(ShellContext& ctx, QDialog* dialog, const ShownRecords& shown,
                std::function<std::optional<LinkQuestion>(const Data&)> question) {
    // Closing comes first: done() ends the exec() in showReportDetail, which then deletes the
    // dialog together with its button handlers and what they captured. The deferred step therefore
    // holds its own copies of `shown` and `question` and does not touch the dialog. The question
    // is worked out only when that step runs, from the data of that moment.
    dialog->done(QDialog::Accepted);
    ShellContext* context = &ctx;
    ctx.afterThisEvent([context, shown, question = std::move(question)] {
        askLinkGuarded(*context, question(context->store().data), shown);
    });
}

}  // namespace

// ---- ledger ----

QWidget* buildReportList(ShellContext& ctx, const std::vector<const Report*>& reports) {
    // The pointers are read during this call only, so they need not stay valid afterwards. The
    // returned card has no parent yet; the caller has to give it one or put it into a layout.
    const Data& data = ctx.store().data;
    std::vector<ListRow> rows;
    rows.reserve(reports.size());
    // Null entries are left out, so the list can have fewer rows than `reports` has entries.
    for (const Report* r : reports)
        if (r) rows.push_back(listRow(data, *r));

    QFrame* frame = surface();
    frame->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 4, 1, 4);
    auto* view = new ActivatingListView(frame);
    view->setObjectName(QStringLiteral("reportList"));
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setCursor(Qt::PointingHandCursor);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(theme::transparentListStyle());
    // A view does not take ownership of its model or delegate. Making it their parent deletes them
    // with it.
    view->setModel(new ReportListModel(std::move(rows), view));
    view->setItemDelegate(new ReportRowDelegate(view));
    ShellContext* context = &ctx;
    // A click, or Enter on the row the arrows reached, opens the detail.
    view->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(view, &ActivatingListView::opened, view, [context](const QModelIndex& index) {
        // The id is read here because a model index is meant for immediate use and must not be
        // kept for the deferred step.
        const QString id = index.data(reportIdRole).toString();
        // Opened from the event loop, so this list may be rebuilt meanwhile.
        context->afterThisEvent([context, id] { showReportDetail(*context, id); });
    });
    layout->addWidget(view);
    return frame;
}

// The count and the list show the data set as it is when the page is built. The output buttons
// instead read the store again at each click.
QWidget* buildReportLedger(ShellContext& ctx) {
    const Data& data = ctx.store().data;
    const theme::Colors& c = theme::colors();
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("reportLedger"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    QLabel* count = wrappingLabel(QStringLiteral("%1件").arg(data.reports.size()), 16, root, c.onSurface, true);
    count->setObjectName(QStringLiteral("reportCount"));
    top->addWidget(count);
    top->addStretch(1);

    // Points into data.reports, so it is good only as long as that vector is unchanged. It is used
    // up within this function and must not be captured by the button handlers.
    std::vector<const Report*> all;
    all.reserve(data.reports.size());
    for (const Report& r : data.reports) all.push_back(&r);

    ShellContext* context = &ctx;
    QPushButton* csv = filledButton(QStringLiteral("CSV出力"), std::nullopt, root);
    csv->setObjectName(QStringLiteral("csvButton"));
    csv->setIcon(icons::icon(icons::Glyph::table, c.onPrimary));
    csv->setIconSize(QSize(18, 18));
    // Collects the reports anew at each click. That way the output covers what the store holds at
    // that time, and no pointer from the building of the page is used after the data has changed.
    // The Excel and ZIP handlers do the same.
    QObject::connect(csv, &QPushButton::clicked, root, [context] {
        std::vector<const Report*> reports;
        for (const Report& r : context->store().data.reports) reports.push_back(&r);
        saveCsvLedger(*context, reports);
    });
    QPushButton* xlsx = filledButton(QStringLiteral("Excel出力"), std::nullopt, root);
    xlsx->setObjectName(QStringLiteral("xlsxButton"));
    xlsx->setIcon(icons::icon(icons::Glyph::table, c.onPrimary));
    xlsx->setIconSize(QSize(18, 18));
    QObject::connect(xlsx, &QPushButton::clicked, root, [context] {
        std::vector<const Report*> reports;
        for (const Report& r : context->store().data.reports) reports.push_back(&r);
        saveXlsxLedger(*context, reports);
    });
    QPushButton* zip = filledButton(QStringLiteral("写真ZIP"), std::nullopt, root);
    zip->setObjectName(QStringLiteral("zipButton"));
    zip->setIcon(icons::icon(icons::Glyph::zipFolder, c.onPrimary));
    zip->setIconSize(QSize(18, 18));
    QObject::connect(zip, &QPushButton::clicked, root, [context] {
        std::vector<const Report*> reports;
        for (const Report& r : context->store().data.reports) reports.push_back(&r);
        savePhotoZip(*context, reports);
    });
    // Added ahead of the check for an empty ledger, so the buttons are there in both cases. On an
    // empty ledger they pass on an empty list.
    top->addWidget(csv);
    top->addWidget(xlsx);
    top->addWidget(zip);
    layout->addLayout(top);

    if (all.empty()) {
        // Nothing imported yet: say so, and how to import.
        QFrame* empty = surface();
        empty->setObjectName(QStringLiteral("card"));
        empty->setParent(root);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(24, 28, 24, 28);
        column->setSpacing(8);
        QLabel* heading = wrappingLabel(QStringLiteral("まだ日報が取り込まれていません"), 17, empty, c.onSurface, true);
        heading->setObjectName(QStringLiteral("emptyLedgerTitle"));
        QLabel* how = wrappingLabel(QStringLiteral("右上の「.sakuを取り込む」から日報ファイル（.saku）を選ぶか、"
                                                   "ファイルをこのウィンドウにドロップすると取り込めます。"),
                                    14, empty, c.onSurfaceVariant);
        how->setObjectName(QStringLiteral("emptyLedgerHint"));
        column->addWidget(heading);
        column->addWidget(how);
        layout->addWidget(empty);
        // Takes up the remaining height, so the card stays at the top instead of being stretched
        // over the page.
        layout->addStretch(1);
        return root;
    }
    QWidget* list = buildReportList(ctx, all);
    list->setParent(root);
    // The list gets all the height left below the top line and scrolls within it.
    layout->addWidget(list, 1);
    return root;
}

// ---- detail ----

QDialog* buildReportDetail(ShellContext& ctx, const Report& source, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    const Store& store = ctx.store();
    const Data& data = store.data;
    // Shared with the PDF button's handler, which keeps the copy alive after this function
    // returns. `data` and `store` are used while building and are not captured by any handler
    // here.
    auto report = std::make_shared<const Report>(source);
    ThumbnailCache& loader = ThumbnailCache::of(ctx.window(), store);

    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("reportDetailDialog"));
    const QString title = report->worker + QLatin1Char(' ') + formatDate(report->date);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    QLabel* heading = wrappingLabel(title, 20, dialog, c.onSurface, true);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    content->setFixedWidth(kDetailWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    ShellContext* context = &ctx;
    const QString reportId = report->id;
    // The position matters beyond this loop: together with the report id, `wi` is how a linking
    // question finds the work again in the current data.
    for (int wi = 0; wi < int(report->works.size()); ++wi) {
        const Work& work = report->works[size_t(wi)];
        auto* section = new QWidget(content);
        section->setObjectName(QStringLiteral("workSection"));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 10);
        sectionLayout->setSpacing(6);

        QPushButton* linkSite = nullptr;
        // Only a work without a linked site gets the button. For the others `linkSite` stays null
        // and the row has no trailing button.
        if (!work.siteId) {
            linkSite = rowButton(QStringLiteral("紐付け"), "linkSiteButton", section);
            ShownRecords shown;
            shown.work(data, reportId, wi);
            QObject::connect(linkSite, &QPushButton::clicked, dialog, [context, dialog, reportId, wi, shown] {
                afterClose(*context, dialog, shown,
                           [reportId, wi](const Data& d) { return siteQuestion(d, reportId, wi); });
            });
        }
        // The break is shown, so the man-days can be followed from the times.
        const QString rest = work.breakMinutes > 0 ? QStringLiteral("（休憩%1分）").arg(work.breakMinutes) : QString();
        // Times, break and man-days stand on the first line, the content of the work on the
        // second. A break of 0 minutes adds nothing.
        const QString subtitle = formatHm(work.start) + QStringLiteral("〜") + formatWorkEnd(work.start, work.end) +
                                 rest + kWideSpace + manDayText(workMinutes(work), data) + QLatin1Char('\n') +
                                 work.content;
        sectionLayout->addWidget(detailRow(siteName(data, work), subtitle, linkSite, section, "workRow"));

        if (!work.companionDetails.empty()) {
            QLabel* companionsHeading = wrappingLabel(QStringLiteral("同行者"), 16, section, c.onSurface, true);
            companionsHeading->setObjectName(QStringLiteral("companionHeading"));
            sectionLayout->addWidget(companionsHeading);
            for (int di = 0; di < int(work.companionDetails.size()); ++di) {
                const CompanionDetail& d = work.companionDetails[size_t(di)];
                QString sub = label(d.type);
                if (!d.affiliation.isEmpty()) sub += QStringLiteral("／") + d.affiliation;
                // A companion with no minutes recorded shows just the type and affiliation, not a
                // duration of zero.
                if (d.workMinutes > 0) sub += kWideSpace + formatDuration(d.workMinutes);
                QPushButton* action = nullptr;
                if (companionNeedsAction(d)) {
                    // Companions of type other or unknown are first asked for their kind; the
                    // remaining ones that need action go straight to linking. The flag is settled
                    // here and captured, so the question asked later matches the button's label
                    // even if the type has changed meanwhile.
                    const bool organize = d.type == CompanionType::other || d.type == CompanionType::unknown;
                    action = organize ? rowButton(QStringLiteral("区分を整理"), "organizeCompanionButton", section)
                                      : rowButton(QStringLiteral("紐付け"), "linkCompanionButton", section);
                    ShownRecords shown;
                    shown.companion(data, reportId, wi, di);
                    QObject::connect(action, &QPushButton::clicked, dialog,
                                     [context, dialog, reportId, wi, di, organize, shown] {
                                         // Captures by value, since this function runs when the
                                         // dialog and the outer handler are already gone.
                                         afterClose(*context, dialog, shown, [=](const Data& current) {
                                             return organize ? companionKindQuestion(current, reportId, wi, di)
                                                             : companionQuestion(current, reportId, wi, di);
                                         });
                                     });
                }
                sectionLayout->addWidget(detailRow(d.name, sub, action, section, "companionRow"));
            }
        }

        if (!work.photos.empty()) {
            auto* photos = new QWidget(section);
            photos->setObjectName(QStringLiteral("photoGrid"));
            auto* grid = new QGridLayout(photos);
            grid->setContentsMargins(0, 4, 0, 0);
            grid->setHorizontalSpacing(kPhotoGap);
            grid->setVerticalSpacing(kPhotoGap);
            // n tiles need only n - 1 gaps, so one gap is added to the width before dividing: (600
            // + 8) / (180 + 8) gives 3. Those take 3 × 180 + 2 × 8 = 556 pixels. The lower bound
            // of 1 keeps the division and remainder below from dividing by zero if the tiles were
            // made wider than the content.
            const int perLine = std::max(1, (kDetailWidth + kPhotoGap) / (kPhotoWidth + kPhotoGap));
            for (int pi = 0; pi < int(work.photos.size()); ++pi)
                grid->addWidget(photoTile(store, loader, work.photos[size_t(pi)], photos), pi / perLine, pi % perLine,
                                Qt::AlignTop | Qt::AlignLeft);
            // The column after the last tile is empty and takes the spare 44 pixels, so the tiles
            // stay together on the left.
            grid->setColumnStretch(perLine, 1);
            sectionLayout->addWidget(photos);
        }

        // Trimmed before the check, so a memo of blanks alone gives no label.
        const QString memo = work.photoMemo.trimmed();
        if (!memo.isEmpty()) {
            QLabel* memoLabel = wrappingLabel(QStringLiteral("写真全体メモ：") + memo, 13, section, c.onSurface);
            memoLabel->setObjectName(QStringLiteral("photoMemo"));
            sectionLayout->addWidget(memoLabel);
        }
        column->addWidget(section);
    }
    column->addStretch(1);
    // The scroll area takes ownership of `content`, which was created without a parent.
    scroll->setWidget(content);
    // Wider than the screen's room, the detail scrolls sideways too.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Asks for at most 120 pixels of height. Shorter contents ask for less: 80 pixels of them give
    // a minimum of 84.
    scroll->setMinimumSize(200, std::min(120, content->sizeHint().height() + 4));
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* pdf = rowButton(QStringLiteral("PDF出力"), "pdfButton", dialog);
    pdf->setIcon(icons::icon(icons::Glyph::pdf, c.primary));
    pdf->setIconSize(QSize(18, 18));
    // Prints the copy, so the PDF matches what the dialog shows even if the stored report has
    // changed. Unlike the linking buttons, this one leaves the dialog open.
    QObject::connect(pdf, &QPushButton::clicked, dialog, [context, report] { saveReportPdf(*context, *report); });
    QPushButton* close = rowButton(QStringLiteral("閉じる"), "closeButton", dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(pdf);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Opens as large as its contents ask (up to 560 of them in height); a
    // smaller screen makes it smaller when it is shown.
    const QMargins margins = layout->contentsMargins();
    // The width comes to 600 + 20 + 24 + 24 = 668. The height adds the heading, the button line,
    // two spacings (between three layout items) and the margins to the capped content: contents
    // 900 high count as 560, which makes 560 + 28 + 40 = 628 plus the heading and the buttons.
    dialog->resize(kDetailWidth + 20 + margins.left() + margins.right(),
                   std::min(560, content->sizeHint().height() + 4) + heading->sizeHint().height() +
                       close->sizeHint().height() + 2 * layout->spacing() + margins.top() + margins.bottom());
    return dialog;
}

void showReportDetail(ShellContext& ctx, const Report& report) {
    QDialog* dialog = buildReportDetail(ctx, report, ctx.window());
    // Blocks in a nested event loop until the dialog closes, so other events, and changes to the
    // data, can happen before the next line. The dialog is a child of the window and would
    // otherwise live as long as the window does.
    dialog->exec();
    delete dialog;
}

// For callers that hold just an id, such as a queued click or a search result. The lookup happens
// now, so a report removed in the meantime opens nothing.
void showReportDetail(ShellContext& ctx, const QString& reportId) {
    if (const Report* r = findReport(ctx.store().data, reportId)) {
        const Report copy = *r;  // the list may change while the dialog is open
        showReportDetail(ctx, copy);
    }
}

// Nothing is built here. The shell receives two functions, one that creates the ledger page and
// one that opens a report by id from the search, and each is given its context when it is called.
void installReportScreens(Shell& shell) {
    shell.setPage(Page::reports, [](ShellContext& ctx) { return buildReportLedger(ctx); });
    shell.setRecordOpener(SearchKind::report, [](ShellContext& ctx, const QString& id) { showReportDetail(ctx, id); });
}

}  // namespace saku
