/*
 * Builds the modal dialogs used for importing and linking, and runs the loop that turns answers
 * into stored changes. The widget prompts each fill a frame, block until it closes and hand back
 * what was chosen; they don't touch the store. askLink passes every choice on to answerLink, which
 * applies it and supplies the next question, until none is left. askLinkGuarded runs the same loop
 * for a screen, after checking that the records are still as that screen showed them.
 */
#include "screens/import/import_prompts.h"
#include "screens/widgets/screen_fit.h"

#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/keyboard.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

namespace {

// ---- dialog pieces ----

using Frame = DialogFrame;

// A check mark or an error sign in a circle.
QPixmap resultGlyph(bool error, int size = 22) {
    const theme::Colors& c = theme::colors();
    // Twice the pixels with a device pixel ratio of 2 keeps the glyph sharp on dense screens,
    // while painting still uses logical units: size 22 gives a 44 by 44 pixmap drawn in
    // coordinates 0 to 22.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one unit so the antialiased rim is not cut off at the pixmap's edge.
    const QRectF box(1, 1, size - 2, size - 2);
    const QColor color = error ? c.error : c.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box);
    QPen pen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double s = size;
    if (error) {
        p.drawLine(QPointF(s / 2, s * 0.27), QPointF(s / 2, s * 0.58));
        // The pen's round cap turns this single point into the dot of the exclamation mark.
        p.drawPoint(QPointF(s / 2, s * 0.74));
    } else {
        const QPointF tick[] = {{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.73, s * 0.36}};
        p.drawPolyline(tick, 3);
    }
    return pixmap;
}

}  // namespace

// ---- prompts ----

ImportPrompts::~ImportPrompts() = default;

WidgetImportPrompts::WidgetImportPrompts(QWidget* window) : window_(window) {}

std::optional<int> WidgetImportPrompts::choose(const QString& title, const QStringList& options, int focus) {
    Frame frame(window_, title, QStringLiteral("choiceDialog"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab and the arrows go straight to the options
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stays empty unless an option is clicked, so closing the dialog in another way returns
    // nullopt.
    std::optional<int> answer;
    QPushButton* focused = nullptr;
    for (int i = 0; i < options.size(); ++i) {
        auto* option = new QPushButton(asButtonText(options[i]), list);
        option->setObjectName(QStringLiteral("option"));
        option->setProperty("optionIndex", i);
        option->setCursor(Qt::PointingHandCursor);
        // Enter chooses the focused option; the border is always there, so
        // the focus ring moves no text.
        option->setAutoDefault(true);
        option->setMinimumHeight(40);
        option->setStyleSheet(theme::optionButtonStyle());
        // The handler refers to locals of this call, which stay valid because exec() below does
        // not return before the dialog closes. The index is captured by value, so each button
        // reports its own.
        QObject::connect(option, &QPushButton::clicked, &frame.dialog, [&answer, &frame, i] {
            answer = i;
            frame.dialog.accept();
        });
        column->addWidget(option);
        // A focus outside the option range matches no button; then no option is focused or
        // scrolled to here.
        if (i == focus) focused = option;
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    enableArrowNavigation(list);
    scroll->setWidget(list);
    // Allows 40 per option, matching the buttons' minimum height, plus 4, but no more than 420 or
    // the room on the screen. Three options give 124; twenty would need 804 and are held to 420 or
    // less, and the rest is reached by scrolling.
    scroll->setMinimumHeight(std::min({420, int(options.size()) * 40 + 4, screenRoom(window_, {0, 170}).height()}));
    frame.content->addWidget(scroll);
    if (focused) {
        focused->setFocus();
        // Scrolled to once the dialog is laid out: the focused option may be
        // far down a long list.
        QTimer::singleShot(0, scroll, [scroll, focused] { scroll->ensureWidgetVisible(focused); });
    }
    frame.dialog.exec();
    return answer;
}

bool WidgetImportPrompts::confirmReplace(const QString& report) {
    Frame frame(window_, QStringLiteral("修正版があります"), QStringLiteral("replaceDialog"));
    auto* body = new QLabel(QStringLiteral("新しい内容に置き換えますか？"), &frame.dialog);
    body->setTextFormat(Qt::PlainText);
    body->setObjectName(QStringLiteral("dialogMessage"));
    frame.content->addWidget(body);
    if (!report.isEmpty()) {
        auto* which = new QLabel(report, &frame.dialog);
        which->setTextFormat(Qt::PlainText);
        which->setObjectName(QStringLiteral("replaceReport"));
        which->setFont(theme::font(13));
        which->setWordWrap(true);
        which->setStyleSheet(theme::textColorStyle(theme::colors().onSurfaceVariant));
        frame.content->addWidget(which);
    }
    return askToConfirm(frame, QStringLiteral("置き換える"), QStringLiteral("replaceButton"), QColor(), true);
}

QString summaryCounts(const QList<SummaryLine>& lines) {
    // An error is counted in the last slot whatever its kind says; other lines use the enum value
    // as index, so the order of SummaryLine::Kind must match the first three slots. Two imported
    // lines, one known and one error give 2, 0, 1 and 1.
    int counts[4] = {0, 0, 0, 0};  // imported, corrections, known, errors
    for (const SummaryLine& line : lines) ++counts[line.error ? 3 : int(line.kind)];
    return QStringLiteral("取り込み %1件・修正版 %2件・取り込み済み %3件・エラー %4件")
        .arg(counts[0])
        .arg(counts[1])
        .arg(counts[2])
        .arg(counts[3]);
}

QList<SummaryLine> errorsFirst(QList<SummaryLine> lines) {
    // The partition has to be stable to keep the batch order within both groups: good A, error B,
    // good C, error D becomes B, D, A, C. The list was taken by value, so the caller's order does
    // not change.
    std::stable_partition(lines.begin(), lines.end(), [](const SummaryLine& l) { return l.error; });
    return lines;
}

void WidgetImportPrompts::showSummary(const QList<SummaryLine>& batchLines) {
    // A long batch hides its errors no more: they come first, under the counts.
    const QList<SummaryLine> lines = errorsFirst(batchLines);
    Frame frame(window_, QStringLiteral("取り込み結果"), QStringLiteral("importSummaryDialog"));
    QLabel* counts = wrappingLabel(summaryCounts(lines), 14, &frame.dialog);
    counts->setObjectName(QStringLiteral("summaryCounts"));
    frame.content->addWidget(counts);
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const SummaryLine& line : lines) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("summaryLine"));
        row->setProperty("error", line.error);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(resultGlyph(line.error));
        icon->setFixedSize(22, 22);
        rowLayout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* text = new QLabel(line.message, row);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("summaryText"));
        text->setWordWrap(true);
        texts->addWidget(text);
        if (!line.context.isEmpty()) {
            auto* where = new QLabel(line.context, row);
            where->setTextFormat(Qt::PlainText);
            where->setObjectName(QStringLiteral("summaryContext"));
            where->setFont(theme::font(12));
            where->setWordWrap(true);
            where->setStyleSheet(theme::textColorStyle(theme::colors().onSurfaceVariant));
            texts->addWidget(where);
        }
        rowLayout->addLayout(texts, 1);
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // Reckons 48 per line plus 4, limited to 400 and to the screen's room: five lines give 244,
    // while ten would need 484 and scroll instead.
    scroll->setMinimumHeight(std::min({400, int(lines.size()) * 48 + 4, screenRoom(window_, {0, 200}).height()}));
    frame.content->addWidget(scroll);
    QPushButton* close = filledButton(QStringLiteral("閉じる"), std::nullopt, &frame.dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    close->setFocus();
    frame.buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    frame.dialog.exec();
}

// An empty question returns nullopt without showing a dialog. An exception from applying an answer
// ends the loop, so no follow-up is asked; ImportFlow::ask relies on this to catch a data
// conflict.
std::optional<int> askLink(ImportPrompts& prompts, Store& store, std::optional<LinkQuestion> question) {
    std::optional<int> first;
    // A separate flag is needed because a first dialog closed without a choice also leaves the
    // result empty, and a later answer must not take its place.
    bool isFirst = true;
    while (question) {
        const std::optional<int> choice = prompts.choose(question->title, question->optionTexts(), question->focus);
        if (isFirst) first = choice;
        isFirst = false;
        // A closed dialog is passed on too, as an empty choice, so answerLink alone decides
        // whether another question follows.
        question = answerLink(store, *question, choice);
    }
    return first;
}

void askLinkGuarded(ShellContext& ctx, std::optional<LinkQuestion> question, const ShownRecords& shown) {
    runGuarded(
        ctx,
        [&] {
            // Must come before the first dialog, and inside the guarded action so that a failed
            // check is reported like a failed save.
            shown.ensureUnchanged(ctx.store().data);
            askLink(importPrompts(ctx), ctx.store(), std::move(question));
        },
        QStringLiteral("保存できませんでした: "));
}

}  // namespace saku
