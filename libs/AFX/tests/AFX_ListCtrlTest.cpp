// unity: alone (file-local names that another source of its target defines too)
// The list control under Qt: columns laid out from the header, the layout
// the user leaves written back, minimum widths, the column chooser, the hit
// test, context menus and the row values.

#include "AFX_DialogTemplate.h"
#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "AFX_ListCtrl.h"
#include "TUI_TestApplication.h"
#include "WIN_ConstRegValue.h"
#include "WIN_Error.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs a small modal dialog holding a three-column list and checks the list control against the
// real Qt widget and the stored settings. Tests start from an emptied registry key, may store
// column values under it, then build a dialog on that key. Run plays a script inside the dialog's
// loop, where the list is attached, and returns once the dialog has ended. Whatever the script
// leaves is then checked through the stored values, a second dialog on the same key, or the counts
// of the row values.
constexpr std::uint32_t kListDialog = 60010;
constexpr std::uint32_t kList = 300;

// ListDialog_t passes the same id to its base, so the two must agree. Control 301 is deliberately
// no list: the attach test uses it as a control of the wrong kind.
const afx::DialogTemplateRegistration_t g_listDialog({kListDialog,
                                                      L"List",
                                                      260,
                                                      140,
                                                      afx::DsCaption | afx::DsSysMenu,
                                                      {
                                                          {kList, afx::ControlKind_t::ListView, L"", 5, 5, 250, 110, afx::CsTabStop},
                                                          {301, afx::ControlKind_t::Static, L"Plans", 5, 120, 100, 8, 0},
                                                      }});

// The key is named after the running test, so tests do not see each other's columns. What an
// earlier run left under that name is deleted first, otherwise its widths and order would pass for
// this run's defaults.
win::RegKey_t FreshParent() {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::wstring test(name.begin(), name.end());
    const win::RegKey_t tests(win::GetProgramSettingsKey(), L"ListCtrlTest");
    if (tests.HasSubKey(test)) {
        tests.DeleteSubKey(test);
    }
    return win::RegKey_t(tests, test);
}

// Writes Columns\<column>\Position, the branch the dialog's header is given. The tests call it
// before they construct the dialog, so the values are there whenever the header reads them.
void StorePosition(const win::RegKey_t& parent, std::uint32_t column, std::int32_t position) {
    win::RegValue_t<std::int32_t>(win::RegKey_t(win::RegKey_t(parent, L"Columns"), std::to_wstring(column)),
                                  L"Position")
        .Set(position);
}

std::int32_t Stored(const win::RegKey_t& parent, std::uint32_t column, const std::wstring& name) {
    return win::ConstRegValue_t<std::int32_t>(win::RegKey_t(win::RegKey_t(parent, L"Columns"), std::to_wstring(column)),
                                              name)
        .GetValue();
}

// A dialog with a list of three columns; the script runs inside its loop.
class ListDialog_t : public afx::DialogWindow_t {
public:
    // The numbers behind the tests are set here: column 0 is 40 wide with a minimum of 30, column
    // 1 is 150 wide with no minimum, and column 2 takes its width from its title.
    explicit ListDialog_t(const win::RegKey_t& parent) : afx::DialogWindow_t(kListDialog, nullptr), header(parent, L"Columns", 3) {
        header.AddColumn(0, 0, L"Slot", afx::LvcfmtRight, 40, 30);
        header.AddColumn(1, 1, L"Flight plan", afx::LvcfmtLeft, 150, 0);
        header.AddColumn(2, 2, L"Waypoints", afx::LvcfmtCenter, afx::LvscwAutosizeUseHeader, 0);
    }

    // Declared before the list that is attached to it, so it is destroyed after the list.
    afx::Header_t header;
    afx::ListCtrl_t<std::shared_ptr<int>> list;
    std::function<void()> script;
    std::vector<QWidget*> contextMenus;

protected:
    bool OnInitDialog() override {
        afx::DialogWindow_t::OnInitDialog();
        list.Attach(*this, kList, header, afx::LvsExFullRowSelect | afx::LvsExHeaderDragDrop);
        list.SetColumnMenu(true);
        return true;
    }
    // Records the window and opens nothing, so a test can count the requests and see which widget
    // each was reported for.
    void OnContextMenu(QWidget* window, int, int) override { contextMenus.push_back(window); }
};

class ListControl : public testing::Test {
protected:
    // Qt needs its application object before the first widget is made, so this runs once ahead of
    // the suite's tests.
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    // Runs the dialog with a script played inside its loop from a timer.
    static void Run(ListDialog_t& dialog, const std::function<void()>& script) {
        // The timer is set before DoModal blocks and fires once events are being handled. The
        // dialog and the locals a script captures by reference stay alive, because Run does not
        // return before the dialog ends.
        QTimer::singleShot(1, [&dialog, script] {
            // An exception must not travel through Qt's event loop. Catching it here also lets
            // EndDialog run, without which DoModal would keep waiting. A failed ASSERT in a script
            // just returns from the script, so the dialog still ends.
            try {
                script();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the script failed: " << e.what();
            }
            dialog.EndDialog(afx::IdOk);
        });
        dialog.DoModal();
    }
};

TEST_F(ListControl, TheHeaderLaysTheListOutInTheStoredOrder) {
    const win::RegKey_t parent = FreshParent();
    // Column 0 goes to place 2, column 1 to place 0 and column 2 to place 1, so the order shown is
    // 1, 2, 0.
    StorePosition(parent, 0, 2);
    StorePosition(parent, 1, 0);
    StorePosition(parent, 2, 1);
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        QTreeWidget* list = dialog.list.GetList();
        ASSERT_EQ(list->columnCount(), 3);
        EXPECT_EQ(list->headerItem()->text(1), QString("Flight plan"));
        // logicalIndex takes a place on screen and gives the column shown there, the reverse of
        // the stored values, which give a place for each column.
        EXPECT_EQ(list->header()->logicalIndex(0), 1);
        EXPECT_EQ(list->header()->logicalIndex(1), 2);
        EXPECT_EQ(list->header()->logicalIndex(2), 0);
        EXPECT_EQ(dialog.list.GetColumnWidth(1), 150);
        EXPECT_GT(dialog.list.GetColumnWidth(2), 0);  // sized to its title
        EXPECT_EQ(Qt::Alignment(list->headerItem()->textAlignment(0)) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        EXPECT_TRUE(list->header()->sectionsMovable());
    });
}

TEST_F(ListControl, AttachingToAMissingOrOtherControlNamesItsId) {
    const win::RegKey_t parent = FreshParent();
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        // 999 is no control of the template, while 301 exists but is a static text. Both must fail
        // with the id at the end of the message.
        for (const std::uint32_t id : {999u, 301u}) {
            afx::ListCtrl_t<int> other;
            try {
                other.Attach(dialog, id, dialog.header, 0);
                ADD_FAILURE() << "no exception for " << id;
            } catch (const win::Error_t& e) {
                EXPECT_TRUE(e.GetMessage().ends_with(L"Control ID: " + std::to_wstring(id))) << id;
                EXPECT_TRUE(std::string(e.GetFile()).ends_with("AFX_ListCtrl.cpp"));
            }
        }
    });
}

TEST_F(ListControl, TheWidthsAndOrderTheUserLeavesAreWrittenBack) {
    const win::RegKey_t parent = FreshParent();
    {
        // The dialog has its own block, so it has ended and been destroyed before the stored
        // values are read.
        ListDialog_t dialog(parent);
        Run(dialog, [&] {
            QHeaderView* header = dialog.list.GetList()->header();
            header->resizeSection(1, 222);
            // Moving the section at place 2 to place 0 turns the order 0, 1, 2 into 2, 0, 1, which
            // is why column 0 is later expected at position 1.
            header->moveSection(2, 0);  // Waypoints first
        });
    }
    EXPECT_EQ(Stored(parent, 1, L"Width"), 222);
    EXPECT_EQ(Stored(parent, 2, L"Position"), 0);
    EXPECT_EQ(Stored(parent, 0, L"Position"), 1);
    ListDialog_t again(parent);
    Run(again, [&] {
        EXPECT_EQ(again.list.GetColumnWidth(1), 222);
        EXPECT_EQ(again.list.GetList()->header()->logicalIndex(0), 2);
    });
}

// A width stored by an earlier run (another font, a shorter title) never
// cuts the title; a hidden column stays hidden, a wider one keeps its width.
TEST_F(ListControl, AStoredWidthNeverCutsTheTitle) {
    const win::RegKey_t parent = FreshParent();
    const auto store = [&](std::uint32_t column, std::int32_t width) {
        win::RegValue_t<std::int32_t>(win::RegKey_t(win::RegKey_t(parent, L"Columns"), std::to_wstring(column)),
                                      L"Width")
            .Set(width);
    };
    // Three cases: 300 is wider than the title needs and stays, 12 is too narrow and is raised,
    // and 0 means hidden and is not raised.
    store(0, 300);
    store(1, 12);
    store(2, 0);
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        const QHeaderView* header = dialog.list.GetList()->header();
        EXPECT_EQ(dialog.list.GetColumnWidth(0), 300);
        // Confirms the premise that 12 really would cut the title. The next check compares with
        // the header's own size hint, so it holds for whatever font is in use.
        EXPECT_GT(dialog.list.GetTitleWidth(1), 12);
        EXPECT_EQ(dialog.list.GetColumnWidth(1), header->sectionSizeHint(1));
        EXPECT_EQ(dialog.list.GetColumnWidth(2), 0);
    });
}

TEST_F(ListControl, InvalidStoredPositionsShowTheDefaultOrderAndAreRepaired) {
    const win::RegKey_t parent = FreshParent();
    // Columns 0 and 1 both claim place 1, and 7 lies outside 0 to 2. The whole order falls back to
    // 0, 1, 2, and closing the dialog replaces the stored 7 with 2.
    StorePosition(parent, 0, 1);
    StorePosition(parent, 1, 1);
    StorePosition(parent, 2, 7);
    {
        ListDialog_t dialog(parent);
        Run(dialog, [&] {
            const QHeaderView* header = dialog.list.GetList()->header();
            EXPECT_EQ(header->logicalIndex(0), 0);
            EXPECT_EQ(header->logicalIndex(1), 1);
            EXPECT_EQ(header->logicalIndex(2), 2);
        });
    }
    EXPECT_EQ(Stored(parent, 1, L"Position"), 1);
    EXPECT_EQ(Stored(parent, 2, L"Position"), 2);
}

TEST_F(ListControl, AColumnWithAMinimumWidthCannotBeMadeNarrowerOrHidden) {
    const win::RegKey_t parent = FreshParent();
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        QHeaderView* header = dialog.list.GetList()->header();
        // 10 is below the minimum of 30, so the width is back at 30 by the time the next line
        // reads it. Hiding means width 0 and meets the same limit.
        header->resizeSection(0, 10);
        EXPECT_EQ(dialog.list.GetColumnWidth(0), 30);
        dialog.list.HideColumn(0);
        EXPECT_EQ(dialog.list.GetColumnWidth(0), 30);
        header->resizeSection(1, 5);  // no minimum
        EXPECT_EQ(dialog.list.GetColumnWidth(1), 5);
    });
}

TEST_F(ListControl, ChoosingAColumnHidesItOrBringsItBackAutosized) {
    const win::RegKey_t parent = FreshParent();
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        // Autosizing needs a row with content: the long text in column 1 is what makes it wider
        // than its default 150 when it comes back.
        dialog.list.InsertItem(0, L"1", std::make_shared<int>(1));
        dialog.list.SetItemText(0, 1, L"A very long flight plan name indeed.fpl");
        // The argument is one more than the column's index: 2 toggles column 1, and 4 would mean
        // column 3, which does not exist, so it asserts.
        dialog.list.ChooseColumn(2);
        EXPECT_EQ(dialog.list.GetColumnWidth(1), 0);
        dialog.list.ChooseColumn(2);
        const std::int32_t width = dialog.list.GetColumnWidth(1);
        EXPECT_GT(width, 150);  // as wide as its content
        EXPECT_THROW(dialog.list.ChooseColumn(4), glo::Assert_t);
    });
}

TEST_F(ListControl, TheColumnChooserIsOfferedOverTheHeader) {
    const win::RegKey_t parent = FreshParent();
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        QHeaderView* header = dialog.list.GetList()->header();
        const QPoint overTitle = header->viewport()->mapToGlobal(QPoint(header->sectionPosition(1) + 5, 3));
        std::vector<std::wstring> offered;
        // The user picks the second entry ("Flight plan") of the menu.
        QTimer::singleShot(1, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (const QAction* action : menu->actions()) {
                // Each entry becomes its title, then + or - for checked, then "grey" if disabled.
                // Slot is expected grey because its minimum width keeps it from being hidden.
                offered.push_back(action->text().toStdWString() + (action->isChecked() ? L"+" : L"-") +
                                  (action->isEnabled() ? L"" : L"grey"));
            }
            menu->setActiveAction(menu->actions()[1]);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &enter);
        });
        EXPECT_TRUE(dialog.list.ShowColumnMenu(overTitle.x(), overTitle.y()));
        EXPECT_EQ(offered, (std::vector<std::wstring>{L"Slot+grey", L"Flight plan+", L"Waypoints+"}));
        EXPECT_EQ(dialog.list.GetColumnWidth(1), 0);
        // Over the rows there is no chooser.
        const QPoint overRows = dialog.list.GetList()->viewport()->mapToGlobal(QPoint(10, 10));
        EXPECT_FALSE(dialog.list.ShowColumnMenu(overRows.x(), overRows.y()));
    });
}

TEST_F(ListControl, ARightClickOnTheRowsIsTheDialogsContextMenu) {
    const win::RegKey_t parent = FreshParent();
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        QWidget* rows = dialog.list.GetList()->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), rows->mapToGlobal(QPoint(10, 10)));
        // The click is sent to the viewport, as Qt does for the rows, yet the dialog must be told
        // of the list widget itself.
        QCoreApplication::sendEvent(rows, &click);
        QCoreApplication::processEvents();  // the event is posted on
        ASSERT_EQ(dialog.contextMenus.size(), 1u);
        EXPECT_EQ(dialog.contextMenus[0], dialog.list.GetList());
    });
}

TEST_F(ListControl, TheHitTestFindsTheColumnAsShown) {
    const win::RegKey_t parent = FreshParent();
    StorePosition(parent, 0, 2);
    StorePosition(parent, 1, 0);
    StorePosition(parent, 2, 1);
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        dialog.list.InsertItem(0, L"1", std::make_shared<int>(1));
        dialog.list.InsertItem(1, L"2", std::make_shared<int>(2));
        QTreeWidget* list = dialog.list.GetList();
        // HitTestEx takes points relative to the whole list widget, header included, so viewport
        // points are mapped before each call. It returns the row and sets the column through its
        // last argument.
        const QRect second = list->visualItemRect(list->topLevelItem(1));
        // Column 1 is shown first: a point at the left of the row lies in it.
        const QPoint inList = list->viewport()->mapTo(list, QPoint(second.left() + 3, second.center().y()));
        std::int32_t column = -1;
        EXPECT_EQ(dialog.list.HitTestEx(inList.x(), inList.y(), column), 1);
        EXPECT_EQ(column, 1);
        // Column 0 is shown last, so its left edge is asked of the header; 3 pixels further lies
        // inside it.
        const int slotAt = list->header()->sectionViewportPosition(0) + 3;
        const QPoint inSlot = list->viewport()->mapTo(list, QPoint(slotAt, second.center().y()));
        EXPECT_EQ(dialog.list.HitTestEx(inSlot.x(), inSlot.y(), column), 1);
        EXPECT_EQ(column, 0);
        const QPoint below = list->viewport()->mapTo(list, QPoint(5, list->viewport()->height() - 2));
        EXPECT_EQ(dialog.list.HitTestEx(below.x(), below.y(), column), -1);
    });
}

TEST_F(ListControl, RowValuesFollowTheirRowsAndGoWithTheWindow) {
    const win::RegKey_t parent = FreshParent();
    const auto first = std::make_shared<int>(1);
    const auto second = std::make_shared<int>(2);
    ListDialog_t dialog(parent);
    Run(dialog, [&] {
        dialog.list.InsertItem(0, L"b", second);
        // Inserting at 0 again pushes "b" down to row 1, and its value must move with it.
        dialog.list.InsertItem(0, L"a", first);
        EXPECT_EQ(dialog.list.GetItemCount(), 2);
        EXPECT_EQ(dialog.list.GetItemValue(0), first);
        EXPECT_EQ(dialog.list.GetItemText(1, 0), L"b");
        dialog.list.DeleteItem(0);
        EXPECT_EQ(dialog.list.GetItemValue(0), second);
        // The script captures the pointers by reference and adds no count: 1 is the test's own
        // pointer, 2 is that one plus the list's.
        EXPECT_EQ(first.use_count(), 1);
        EXPECT_EQ(second.use_count(), 2);
    });
    // The dialog object still exists here, so the values are released with the window and not by
    // the list's destructor.
    EXPECT_EQ(second.use_count(), 1);  // freed when the window went
    EXPECT_FALSE(dialog.list.IsAttached());
}

}  // namespace
