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

QLabel* glyphLabel(icons::Glyph glyph, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(24, 24);
    l->setPixmap(icons::pixmap(glyph, color, 24, parent ? parent->devicePixelRatioF() : 1.0));
    return l;
}

// The centred text of a screen without entries.
QWidget* emptyText(const QString& text, const char* objectName) {
    auto* l = wrappingLabel(text, 16, nullptr, theme::colors().onSurfaceVariant);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A white card filling the screen that scrolls its rows.
QWidget* scrollingCard(QWidget* content, const char* objectName) {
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

// A clickable row: title and subtitle in a flat button that lights up under
// the mouse and with the focus; more pieces may follow in its row layout.
QPushButton* textRowButton(const char* objectName, const QString& title, const QString& subtitle, QWidget* parent,
                           int titleSize) {
    auto* row = new QPushButton(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    row->setCursor(Qt::PointingHandCursor);
    row->setAutoDefault(false);
    row->setStyleSheet(theme::flatButtonStyle(8) + theme::rowTextsStyle());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    QVBoxLayout* texts = rowTexts(title, subtitle, row, titleSize);
    for (int i = 0; i < texts->count(); ++i) texts->itemAt(i)->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addLayout(texts, 1);
    // As high as the texts wrapped at the row's width (a button's own size
    // hint knows nothing of its layout).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    return row;
}

// The title of an item's row: the report it is about by its date, worker and
// sites when the report is stored; otherwise what the item names (a file).
QString issueTitle(const Data& data, const Issue& issue) {
    const Report* report = findReport(data, issue.file);
    if (!report) return issue.file;
    QStringList sites;
    for (const Work& w : report->works) {
        const QString name = siteName(data, w);
        if (!name.isEmpty() && !sites.contains(name)) sites.append(name);
    }
    const QString worker = report->worker.isEmpty() ? QStringLiteral("氏名未設定") : report->worker;
    QString title = formatDate(report->date) + kWideSpace + worker;
    if (!sites.isEmpty()) title += kWideSpace + sites.join(QStringLiteral("、"));
    return title;
}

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

class AuditModel : public QAbstractListModel {
public:
    AuditModel(const std::vector<AuditEntry>& entries, QObject* parent)
        : QAbstractListModel(parent), entries_(entries) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(entries_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(entries_.size())) return {};
        // Newest first: the last stored entry is the first row.
        const AuditEntry& e = entries_[entries_.size() - 1 - size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return e.action + kWideSpace + e.target;
        case subtitleRole: {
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
        const int left = r.left() + 56;
        const int width = textWidth(r.width());
        const QRect title = titleRect(index, width).translated(left, r.top() + kTop);
        p->setFont(theme::font(15));
        p->setPen(c.onSurface);
        p->drawText(title, kFlags, index.data(Qt::DisplayRole).toString());
        const QRect subtitle = subtitleRect(index, width).translated(left, title.bottom() + 1 + kGap);
        p->setFont(theme::font(13));
        p->setPen(c.onSurfaceVariant);
        p->drawText(subtitle, kFlags, index.data(subtitleRole).toString());
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(c.outlineVariant, 1));
            p->drawLine(QPointF(r.left() + 16, r.bottom() + 0.5), QPointF(r.right() - 16, r.bottom() + 0.5));
        }
        p->restore();
    }

private:
    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

    static int textWidth(int rowWidth) { return std::max(40, rowWidth - 56 - 16); }

    // The wrapped text's box at the origin; at least one line high.
    static QRect wrapped(const QString& text, int size, int width) {
        const QFontMetrics metrics(theme::font(size));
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

// ---- settings ----

// A clickable row of the settings card: title, subtitle and a pictogram.
QPushButton* settingRow(const QString& title, const QString& subtitle, QWidget* parent) {
    QPushButton* row = textRowButton("laborBasisRow", title, subtitle, parent, 16);
    row->setMinimumHeight(60);
    static_cast<QHBoxLayout*>(row->layout())
        ->addWidget(glyphLabel(icons::Glyph::pencil, theme::colors().onSurfaceVariant, row), 0, Qt::AlignVCenter);
    return row;
}

QWidget* fixedRow(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("productRow"));
    QVBoxLayout* texts = rowTexts(title, subtitle, row);
    row->setLayout(texts);
    texts->setContentsMargins(12, 8, 12, 8);
    return row;
}

}  // namespace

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
    view->setModel(new AuditModel(audit, view));
    view->setItemDelegate(new AuditRowDelegate(view));
    // Rows are as high as their wrapped texts at the current width.
    view->setResizeMode(QListView::Adjust);
    view->setUniformItemSizes(false);
    view->setWordWrap(true);
    layout->addWidget(view);
    return frame;
}

QWidget* buildSettings(ShellContext& ctx) {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("settings"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    QPushButton* basis = settingRow(QStringLiteral("1人工基準時間"),
                                    QStringLiteral("%1分").arg(ctx.store().data.laborMinutesPerDay), rows);
    ShellContext* context = &ctx;
    QObject::connect(basis, &QPushButton::clicked, basis, [context] {
        // The dialog's answer rebuilds this screen: leave the row's handler first.
        context->afterThisEvent([context] { editLaborBasis(*context); });
    });
    rowsLayout->addWidget(basis);
    rowsLayout->addWidget(fixedRow(kAppTitle, QStringLiteral("Mac / Windows対応・完全無料"), rows));
    QFrame* frame = surface(root);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(7, 7, 7, 7);
    frameLayout->addWidget(rows);
    rows->setParent(frame);
    column->addWidget(frame);
    column->addStretch(1);
    return root;
}

void editLaborBasis(ShellContext& ctx) {
    const int64_t old = ctx.store().data.laborMinutesPerDay;
    QString text = QString::number(old);
    const std::optional<bool> answer = ctx.prompts().input(QStringLiteral("1人工基準時間"), QStringLiteral("分"), text);
    if (answer != true) return;
    // Every figure is computed from this setting, past months included: a
    // change is made only once the user has read that.
    const std::optional<int64_t> value = laborBasisOf(text);
    if (value && *value != old &&
        !ctx.prompts().confirm(QStringLiteral("1人工基準時間の変更"),
                               QStringLiteral("1人工基準時間を%1分から%2分に変更します。\n"
                                              "過去の日報を含むすべての人工と人工代が、新しい基準で計算し直されます。")
                                   .arg(old)
                                   .arg(*value),
                               QStringLiteral("変更する")))
        return;
    runGuarded(
        ctx, [&ctx, &text] { applyLaborBasis(ctx.store(), text); }, QStringLiteral("設定を保存できませんでした: "));
}

void installOverviewScreens(Shell& shell) {
    shell.setPage(Page::home, [](ShellContext& ctx) { return buildHome(ctx); });
    shell.setPage(Page::photos, [](ShellContext& ctx) { return buildPhotoWall(ctx); });
    shell.setPage(Page::issues, [](ShellContext& ctx) { return buildIssues(ctx); });
    shell.setPage(Page::history, [](ShellContext& ctx) { return buildAudit(ctx); });
    shell.setPage(Page::settings, [](ShellContext& ctx) { return buildSettings(ctx); });
}

}  // namespace saku
