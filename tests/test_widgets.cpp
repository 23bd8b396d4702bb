/*
 * Checks how the shared widgets react to real input events and how they show text. Simulated
 * clicks and keys go to clickable frames and to list and table views, and the tests count or
 * record the signals that come back. The label test builds a snack bar, a card and a dialog from
 * one text and finds their labels by object name. Widgets are shown before they receive input.
 */
#include "screens/widgets/activating_views.h"
#include "screens/widgets/clickable_frame.h"
#include "screens/widgets/pieces.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

using namespace saku;

namespace {

// What a person does to a widget, and how many openings it should cause.
struct Gesture {
    const char* name;
    std::function<void(QWidget*)> act;
    // Holds for an active frame; the test expects 0 for every gesture on an inactive one.
    int expected;
};

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

}  // namespace

// Runs each gesture on an active and on an inactive frame. Counting signals, not just noting that
// one came, also catches a gesture that activates twice.
TEST(ClickableFrame, ActivatedOnClickEnterAndSpaceOnly) {
    const Gesture gestures[] = {
        {"left click", click, 1},
        {"Return", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, 1},
        {"keypad Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier); }, 1},
        {"Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, 1},
        {"right click", [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center()); }, 0},
        {"another key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A); }, 0},
        {"pressed inside, released outside",
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
             // For the 200 by 60 frame this is (220, 80), beyond both edges, so the press is
             // abandoned and must not activate.
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() + 20, w->height() + 20));
         },
         0},
        {"released without a press", [](QWidget* w) { QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center()); },
         0},
    };
    for (const bool active : {true, false}) {
        for (const Gesture& g : gestures) {
            // A new frame for each gesture, so a press left over from one cannot complete in the
            // next.
            ClickableFrame frame;
            frame.setActive(active);
            frame.resize(200, 60);
            frame.show();
            int activations = 0;
            QObject::connect(&frame, &ClickableFrame::activated, &frame, [&] { ++activations; });
            g.act(&frame);
            EXPECT_EQ(activations, active ? g.expected : 0) << g.name << (active ? "" : " (inactive)");
        }
    }
}

TEST(ClickableFrame, OnlyAnActiveFrameTakesTheFocus) {
    ClickableFrame frame;
    // Checked before any setActive() call: a frame starts out active.
    EXPECT_EQ(frame.focusPolicy(), Qt::StrongFocus);
    frame.setActive(false);
    EXPECT_EQ(frame.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(frame.isActive());
}

// Both kinds of view open the item clicked, or the current one for Enter,
// Return and Space; other keys keep moving the current item.
TEST(ActivatingViews, OpenTheClickedOrCurrentItem) {
    // Declared before the views so that it outlives them; setModel() does not take ownership, and
    // both views share it.
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) model.setItem(row, 0, new QStandardItem(QStringLiteral("行%1").arg(row)));
    std::unique_ptr<QAbstractItemView> views[] = {std::make_unique<ActivatingListView>(),
                                                  std::make_unique<ActivatingTableView>()};
    for (auto& view : views) {
        view->setModel(&model);
        view->resize(300, 200);
        view->show();
        QList<int> opened;
        const auto record = [&](const QModelIndex& index) { opened.append(index.row()); };
        // Each class declares its own `opened` signal, so the base pointer must be cast to the
        // real type to connect. The cast gives null for the table, which leads to the other
        // branch.
        if (auto* list = qobject_cast<ActivatingListView*>(view.get()))
            QObject::connect(list, &ActivatingListView::opened, list, record);
        else
            QObject::connect(qobject_cast<ActivatingTableView*>(view.get()), &ActivatingTableView::opened, view.get(),
                             record);
        const char* kind = view->metaObject()->className();

        // Without a current item no key opens anything.
        view->setCurrentIndex(QModelIndex());
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_TRUE(opened.isEmpty()) << kind;

        // Item views take mouse input on their viewport, and visualRect() is in viewport
        // coordinates, so the click lands in the middle of row 2.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(2, 0)).center());
        EXPECT_EQ(opened, QList<int>{2}) << kind;

        opened.clear();
        // The click may have left row 2 current. Moving to row 1 shows that the keys open the
        // current item and not the last one clicked; three keys with one opening each give {1, 1,
        // 1}.
        view->setCurrentIndex(model.index(1, 0));
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(view.get(), key);
        EXPECT_EQ(opened, (QList<int>{1, 1, 1})) << kind;

        opened.clear();
        // Down moves from row 1 to row 2, the last of the three, and must open nothing on the way.
        QTest::keyClick(view.get(), Qt::Key_Down);
        EXPECT_TRUE(opened.isEmpty()) << kind;
        EXPECT_EQ(view->currentIndex().row(), 2) << kind;
    }
}

// Names reach the snack bar, card titles and dialog headings; text that looks
// like markup is shown as written wherever the kit makes the label.
TEST(KitLabels, ShowMarkupAsWritten) {
    // Holds tags and a bare ampersand, which a QLabel left at its default AutoText format would
    // take for rich text and render in bold and italics.
    const QString name = QStringLiteral("<b>山田</b> & <i>佐藤</i>");
    QWidget window;
    window.resize(600, 400);
    window.show();
    SnackBar::show(&window, name);
    std::unique_ptr<QFrame> titled(card(name, nullptr));
    // Declared after `window`, its parent argument, and therefore destroyed before it.
    DialogFrame frame(&window, name, QStringLiteral("testDialog"));
    const struct {
        const char* where;
        QLabel* label;
    } cases[] = {
        {"snack bar", window.findChild<QLabel*>(QStringLiteral("snackText"))},
        {"card", titled->findChild<QLabel*>(QStringLiteral("cardTitle"))},
        {"dialog", frame.dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"))},
    };
    for (const auto& c : cases) {
        // ASSERT, not EXPECT: a label that was not found must end the test before the lines below
        // use the pointer.
        ASSERT_NE(c.label, nullptr) << c.where;
        EXPECT_EQ(c.label->text(), name) << c.where;
        // text() returns the string as it was set under any format, so the check above would pass
        // even for a label that renders the tags. Only the format shows that they appear as
        // written.
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText) << c.where;
    }
}
