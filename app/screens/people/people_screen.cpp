/*
 * Builds the page as one flat list of row widgets, filled from the lists that peopleList()
 * computes for the data set and the set of unfolded groups. Nothing is updated in place: folding
 * or unfolding changes that set in the window state and has the page built again. The rows keep an
 * id and a pointer to the context, and a click passes both on to the dialogs. The two add flows
 * ask first and store inside guarded(), and installPeopleScreen() ties the page and the search
 * hits to the shell.
 */
#include "screens/people/people_screen.h"

#include "core/people_list.h"
#include "screens/frame/shell.h"
#include "screens/people/people_prompts.h"
#include "screens/people/people_rows.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/support_screens.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace saku {

namespace {

constexpr int kMemberIndent = 40;

// Runs a flow that may fail to save; the failure is shown in a snack bar.
void guarded(ShellContext& ctx, const std::function<void()>& flow) { runGuarded(ctx, flow, QString()); }

// Folds or unfolds a group, keeping the list's scroll position and the
// keyboard focus on the group's fold button.
void toggleGroup(ShellContext& ctx, const QString& companyId) {
    // A reference into the window state: the set has to be changed before the rebuild, as
    // buildPeopleScreen() reads it to decide which cards get members.
    QSet<QString>& expanded = ctx.state().expandedSupportGroups;
    if (expanded.contains(companyId))
        expanded.remove(companyId);
    else
        expanded.insert(companyId);
    QWidget* window = ctx.window();
    int scroll = 0;
    // Read before the rebuild, which may replace the list; if no list is found the position stays
    // 0.
    if (auto* list = window->findChild<QScrollArea*>(QStringLiteral("masterList")))
        scroll = list->verticalScrollBar()->value();
    ctx.rebuild();
    if (auto* list = window->findChild<QScrollArea*>(QStringLiteral("masterList"))) {
        // A scroll bar cuts a value to its range, and the new content may not have its final
        // height yet. Sizing it first makes the range long enough for the old position; after a
        // fold the list may be shorter, and the bar then stops at its end.
        list->widget()->adjustSize();
        list->verticalScrollBar()->setValue(scroll);
    }
    // The buttons share one object name, so the companyId property picks the right one, and a
    // button that is not visible does not get the focus.
    for (QToolButton* b : window->findChildren<QToolButton*>(QStringLiteral("foldButton")))
        if (b->property("companyId").toString() == companyId && b->isVisible()) b->setFocus();
}

QWidget* employeeRow(ShellContext& ctx, const PeopleRow& row) {
    auto* widget = new PeopleRowWidget(row.title, row.subtitle);
    widget->setObjectName(QStringLiteral("employeeRow"));
    widget->setLeading(icons::Glyph::person);
    ShellContext* context = &ctx;
    // The id is copied because the row belongs to the PeopleList of buildPeopleScreen(), which is
    // gone by the time of a click.
    const QString id = row.id;
    widget->setAction([context, id] { editEmployee(*context, id); });
    return widget;
}

// Serves both places a worker can stand: as a member inside a company card, indented and with an
// arrow, or unassigned at the end of the page.
QWidget* supportRow(ShellContext& ctx, const PeopleRow& row, bool member) {
    auto* widget = new PeopleRowWidget(row.title, row.subtitle);
    widget->setObjectName(member ? QStringLiteral("memberRow") : QStringLiteral("unassignedRow"));
    widget->setLeading(member ? icons::Glyph::subArrow : icons::Glyph::handshake);
    widget->setTrailingGlyph(icons::Glyph::chevronRight);
    if (member) widget->setIndent(kMemberIndent);
    ShellContext* context = &ctx;
    const QString id = row.id;
    widget->setAction([context, id] { showSupportDetail(*context, id); });
    return widget;
}

// One company card: the header with the fold button, name, figures and the
// detail button, and the members when unfolded.
QWidget* supportGroup(ShellContext& ctx, const PeopleGroup& group) {
    QFrame* frame = surface();
    frame->setObjectName(QStringLiteral("companyGroup"));
    frame->setProperty("companyId", group.header.id);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    ShellContext* context = &ctx;
    const QString id = group.header.id;
    auto* header = new QWidget(frame);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(0);
    QToolButton* fold = iconButton(group.expanded ? icons::Glyph::chevronDown : icons::Glyph::chevronRight,
                                   group.expanded ? QStringLiteral("折りたたむ") : QStringLiteral("展開する"),
                                   QStringLiteral("foldButton"), header);
    // toggleGroup() finds the new button by this property to give it back the focus.
    fold->setProperty("companyId", id);
    QObject::connect(fold, &QToolButton::clicked, fold, [context, id] {
        // The rebuild deletes this button; let the click finish first.
        runLater(context->window(), [context, id] { toggleGroup(*context, id); });
    });
    line->addWidget(fold, 0, Qt::AlignVCenter);
    auto* title = new PeopleRowWidget(group.header.title, group.header.subtitle, header);
    title->setObjectName(QStringLiteral("companyRow"));
    // The name opens the details, as the button at the right does; only the fold button folds the
    // card.
    title->setAction([context, id] { showCompanyDetail(*context, id); });
    line->addWidget(title, 1);
    QToolButton* detail =
        iconButton(icons::Glyph::openInNew, QStringLiteral("会社詳細"), QStringLiteral("companyDetailButton"), header);
    QObject::connect(detail, &QToolButton::clicked, detail, [context, id] { showCompanyDetail(*context, id); });
    line->addWidget(detail, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // A folded card gets no member widgets at all, so unfolding needs the page built again.
    if (group.expanded)
        for (const PeopleRow& member : group.members) column->addWidget(supportRow(ctx, member, true));
    return frame;
}

QWidget* supportHeaderRow(ShellContext& ctx) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("supportHeader"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 12, 0);
    line->addWidget(new PeopleRowWidget(QStringLiteral("外部応援"), QStringLiteral("自社社員には登録されません"), row),
                    1);
    QPushButton* add = textButton(QStringLiteral("外部応援を追加"), row);
    add->setObjectName(QStringLiteral("addSupportButton"));
    add->setIcon(icons::icon(icons::Glyph::plus, theme::colors().primary, 20));
    add->setIconSize(QSize(18, 18));
    ShellContext* context = &ctx;
    QObject::connect(add, &QPushButton::clicked, add, [context] { addExternalSupportFlow(*context); });
    line->addWidget(add, 0, Qt::AlignVCenter);
    return row;
}

// Puts the child into a box that becomes its parent and adds the margins, so cards and headings
// need not know their place in the list.
QWidget* indented(QWidget* child, int left, int top, int right, int bottom) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

}  // namespace

QWidget* buildPeopleScreen(ShellContext& ctx) {
    const PeopleList list = peopleList(ctx.store().data, ctx.state().expandedSupportGroups);
    QList<QWidget*> rows;
    rows.append(indented(peopleHeading(QStringLiteral("自社社員")), 16, 4, 16, 0));
    for (const PeopleRow& row : list.employees) rows.append(employeeRow(ctx, row));
    rows.append(indented(divider(), 0, 8, 0, 8));
    rows.append(supportHeaderRow(ctx));
    for (const PeopleGroup& group : list.groups) rows.append(indented(supportGroup(ctx, group), 12, 4, 12, 4));
    for (const PeopleRow& row : list.unassigned) rows.append(supportRow(ctx, row, false));
    ShellContext* context = &ctx;
    QWidget* screen = master(
        rows, [context] { addEmployeeFlow(*context); }, QStringLiteral("社員を追加"));
    screen->setObjectName(QStringLiteral("peopleScreen"));
    return screen;
}

void addEmployeeFlow(ShellContext& ctx) {
    QString name;
    // Any answer but true ends the flow before the store is touched.
    if (ctx.prompts().input(QStringLiteral("社員を追加"), QStringLiteral("氏名"), name) != true) return;
    guarded(ctx, [&] { addEmployee(ctx.store(), name); });
}

void addExternalSupportFlow(ShellContext& ctx) {
    const std::optional<PeoplePrompts::NewSupport> answer = peoplePrompts(ctx).addExternalSupport();
    if (!answer) return;
    guarded(ctx, [&] { addExternalSupport(ctx.store(), answer->name, answer->affiliation); });
}

void installPeopleScreen(Shell& shell) {
    shell.setPage(Page::people, [](ShellContext& ctx) { return buildPeopleScreen(ctx); });
    // Search hits of people and companies open their dialogs.
    shell.setRecordOpener(SearchKind::employee, editEmployee);
    // The openers take a context and an id, so a search hit runs the same function as a click on
    // the row.
    shell.setRecordOpener(SearchKind::externalSupport, showSupportDetail);
    shell.setRecordOpener(SearchKind::supportCompany, showCompanyDetail);
}

}  // namespace saku
