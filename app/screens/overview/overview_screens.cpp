/*
 * Builds the list of items needing confirmation and the operation history, and registers the
 * builders of four destinations with the shell. The two lists work differently: each issue becomes
 * a row of real widgets that knows its item by position, while history entries are copied into a
 * list model and drawn by a delegate that measures and paints wrapped text. Both read the store
 * when they are built and show a centred text instead when there is nothing to list. Clicks act
 * through the shell context, either opening a report after the current event or dismissing an item
 * under runGuarded.
 */
#include "screens/overview/overview_screens.h"

#include "core/format.h"
#include "core/lookup.h"
#include "core/overview.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/overview/home_screen.h"
#include "screens/overview/photo_wall.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace saku {

namespace {

// The centred text of a screen without entries.
QWidget* emptyText(const QString& text, const char* objectName) {
    auto* l = wrappingLabel(text, 16, nullptr, theme::colors().onSurfaceVariant);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A white card filling the screen that scrolls its rows.
QWidget* scrollingCard(QWidget* content, const char* objectName) {
    // The scroll area becomes the owner of `content`, so a caller hands it over and must not
    // delete it. The same name marks the card's "section" property and the scroll area itself.
    QFrame* frame = surface();
    frame->setProperty("section", QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 8, 1, 8);
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QString::fromLatin1(objectName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setStyleSheet(theme::transparentBackgroundStyle());
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return frame;
}

// ---- items needing confirmation ----

// The title of an item's row: the report it is about by its date, worker and
// sites when the report is stored; otherwise what the item names (a file).
QString issueTitle(const Data& data, const Issue& issue) {
    // Issue::file doubles as a report id: only the lookup tells whether it names a stored report
    // or something else.
    const Report* report = findReport(data, issue.file);
    if (!report) return issue.file;
    QStringList sites;
    // Sites keep the order of the works, each name once and unnamed ones left out: works at A, B
    // and A again give "A、B".
    for (const Work& w : report->works) {
        const QString name = siteName(data, w);
        if (!name.isEmpty() && !sites.contains(name)) sites.append(name);
    }
    const QString worker = report->worker.isEmpty() ? QStringLiteral("氏名未設定") : report->worker;
    QString title = formatDate(report->date) + kWideSpace + worker;
    if (!sites.isEmpty()) title += kWideSpace + sites.join(QStringLiteral("、"));
    return title;
}

// `index` is the item's position in the stored issues at the time the row is built, and the
// dismiss button later passes it on unchanged. Removing item 1 moves item 2 to position 1, so rows
// built before a change no longer match and the list has to be built anew.
QWidget* issueRow(ShellContext& ctx, const Issue& issue, size_t index, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("issueRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(14);
    layout->addWidget(glyphLabel(icons::Glyph::warning, QColor(0xE6, 0x7E, 0x00), row), 0, Qt::AlignVCenter);

    ShellContext* context = &ctx;
    const QString reportId = findReport(ctx.store().data, issue.file) ? issue.file : QString();
    if (reportId.isEmpty()) {
        layout->addLayout(rowTexts(issueTitle(ctx.store().data, issue), issue.reason, row, 15), 1);
    } else {
        // An item about a stored report opens that report.
        QPushButton* open =
            textRowButton("issueReportButton", issueTitle(ctx.store().data, issue), issue.reason, row, 15);
        // The id is captured by value, so the click depends neither on the issue nor on this row.
        // Opening waits until the click has been handled, because the page holding the button may
        // be replaced by then.
        QObject::connect(open, &QPushButton::clicked, open, [context, reportId] {
            context->afterThisEvent([context, reportId] { showReportDetail(*context, reportId); });
        });
        layout->addWidget(open, 1);
    }

    auto* close = new QPushButton(row);
    close->setObjectName(QStringLiteral("dismissButton"));
    close->setIcon(icons::icon(icons::Glyph::close, c.onSurfaceVariant, 20));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(40, 40);
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoDefault(false);
    close->setToolTip(QStringLiteral("削除"));
    close->setAccessibleName(QStringLiteral("削除"));
    close->setStyleSheet(theme::flatButtonStyle(20));
    // The removal runs inside runGuarded, which also gets the text that introduces a failure.
    QObject::connect(close, &QPushButton::clicked, row, [context, index] {
        runGuarded(
            *context, [context, index] { dismissIssue(context->store(), index); },
            QStringLiteral("確認項目を削除できませんでした: "));
    });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

// ---- operation history ----

enum AuditRole { subtitleRole = Qt::UserRole + 1 };

// Holds its own copy of the entries, so later changes in the store neither reach the view nor need
// change signals; a new history page is built to show them.
class AuditModel : public QAbstractListModel {
public:
    AuditModel(const std::vector<AuditEntry>& entries, QObject* parent)
        : QAbstractListModel(parent), entries_(entries) {}

    // A flat list: only the invisible root has rows, an entry has no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(entries_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        // The range check has to come before the reversed lookup, whose unsigned subtraction would
        // wrap around for a row past the end. With 3 entries row 0 reads entry 2 and row 2 reads
        // entry 0.
        if (!index.isValid() || index.row() >= int(entries_.size())) return {};
        // Newest first: the last stored entry is the first row.
        const AuditEntry& e = entries_[entries_.size() - 1 - size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return e.action + kWideSpace + e.target;
        case subtitleRole: {
            // The line break is kept when the text is drawn, so the note starts on a line below
            // the time.
            QString text = formatDateTime(e.at);
            if (!e.note.isEmpty()) text += QLatin1Char('\n') + e.note;
            return text;
        }
        default: return {};
        }
    }

private:
    std::vector<AuditEntry> entries_;
};

// A row: the history pictogram, the title, the subtitle lines and a thin
// divider below every row but the last. Titles and notes are shown whole,
// wrapped at the view's width: a note may be the only record of a reason.
class AuditRowDelegate : public QStyledItemDelegate {
public:
    explicit AuditRowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    static constexpr int kTop = 10;
    static constexpr int kGap = 2;

    // Measures with the same helpers that paint uses, so a change to the row's layout has to be
    // made in both. A title 20 high over a subtitle 34 high gives 2 * 10 + 20 + 2 + 34 = 76. The
    // width here is the viewport's, while paint wraps at the row's own width; the two must match
    // for the text to fit.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = textWidth(view_->viewport()->width());
        const int height = 2 * kTop + titleRect(index, width).height() + kGap + subtitleRect(index, width).height();
        return QSize(option.rect.width(), height);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const theme::Colors& c = theme::colors();
        p->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_HasFocus) p->fillRect(r, c.background);
        icons::paint(*p, icons::Glyph::history, QRectF(r.left() + 16, r.top() + kTop + 2, 22, 22), c.onSurfaceVariant);
        // The pictogram covers 16 to 38 from the row's left edge, which leaves a gap of 18 before
        // the text. textWidth subtracts the same 56.
        const int left = r.left() + 56;
        const int width = textWidth(r.width());
        const QRect title = titleRect(index, width).translated(left, r.top() + kTop);
        p->setFont(theme::font(15));
        p->setPen(c.onSurface);
        p->drawText(title, kFlags, index.data(Qt::DisplayRole).toString());
        // QRect::bottom() is the last pixel inside the box, hence the + 1: a title from 10 with
        // height 20 has its bottom at 29, and the subtitle starts at 32.
        const QRect subtitle = subtitleRect(index, width).translated(left, title.bottom() + 1 + kGap);
        p->setFont(theme::font(13));
        p->setPen(c.onSurfaceVariant);
        p->drawText(subtitle, kFlags, index.data(subtitleRole).toString());
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(c.outlineVariant, 1));
            // The half pixel centres the one-pixel line on the row's last pixel line, so it stays
            // inside the row.
            p->drawLine(QPointF(r.left() + 16, r.bottom() + 0.5), QPointF(r.right() - 16, r.bottom() + 0.5));
        }
        p->restore();
    }

private:
    // Shared by measuring and drawing, which would otherwise break lines at different places.
    // Breaking anywhere also wraps long texts without spaces.
    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

    // Leaves 56 on the left and 16 on the right, so a row of 400 has 328 for text. The floor of 40
    // keeps wrapping possible in a very narrow view.
    static int textWidth(int rowWidth) { return std::max(40, rowWidth - 56 - 16); }

    // The wrapped text's box at the origin; at least one line high.
    static QRect wrapped(const QString& text, int size, int width) {
        const QFontMetrics metrics(theme::font(size));
        // The height of 1 << 20 is just ample room to wrap in; only the resulting height is used.
        // An empty text still gets one line from the font's height.
        const QRect box = metrics.boundingRect(QRect(0, 0, width, 1 << 20), kFlags, text);
        return QRect(0, 0, width, std::max(box.height(), metrics.height()));
    }
    static QRect titleRect(const QModelIndex& index, int width) {
        return wrapped(index.data(Qt::DisplayRole).toString(), 15, width);
    }
    static QRect subtitleRect(const QModelIndex& index, int width) {
        return wrapped(index.data(subtitleRole).toString(), 13, width);
    }

    QListView* view_;
};

}  // namespace

// The rows are created in stored order, so the loop counter is the position that each row's
// dismissal needs. The stretch after them keeps a short list at the top of the card.
QWidget* buildIssues(ShellContext& ctx) {
    const std::vector<Issue>& issues = ctx.store().data.issues;
    if (issues.empty()) return emptyText(QStringLiteral("確認が必要な項目はありません"), "issuesEmpty");
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < issues.size(); ++i) column->addWidget(issueRow(ctx, issues[i], i, list));
    column->addStretch(1);
    return scrollingCard(list, "issueList");
}

QWidget* buildAudit(ShellContext& ctx) {
    const std::vector<AuditEntry>& audit = ctx.store().data.audit;
    if (audit.empty()) return emptyText(QStringLiteral("操作履歴はまだありません"), "auditEmpty");
    QFrame* frame = surface();
    frame->setProperty("section", QStringLiteral("audit"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 6, 1, 6);
    auto* view = new QListView(frame);
    view->setObjectName(QStringLiteral("auditList"));
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(theme::transparentListStyle());
    // Neither setModel nor setItemDelegate takes ownership, so both objects are made children of
    // the view and go when it does.
    view->setModel(new AuditModel(audit, view));
    view->setItemDelegate(new AuditRowDelegate(view));
    // Rows are as high as their wrapped texts at the current width.
    view->setResizeMode(QListView::Adjust);
    // With uniform sizes the view would use one row's height for all of them, and longer notes
    // would be cut off.
    view->setUniformItemSizes(false);
    view->setWordWrap(true);
    layout->addWidget(view);
    return frame;
}

// Only functions are registered and no page is built yet. Each call of one creates new widgets
// from what the store holds at that time.
void installOverviewScreens(Shell& shell) {
    shell.setPage(Page::home, [](ShellContext& ctx) { return buildHome(ctx); });
    shell.setPage(Page::photos, [](ShellContext& ctx) { return buildPhotoWall(ctx); });
    shell.setPage(Page::issues, [](ShellContext& ctx) { return buildIssues(ctx); });
    shell.setPage(Page::history, [](ShellContext& ctx) { return buildAudit(ctx); });
}

}  // namespace saku
