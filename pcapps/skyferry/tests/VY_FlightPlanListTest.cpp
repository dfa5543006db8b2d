// unity: alone (file-local names that another source of its target defines too)
// The Select Input File page's list: slots, limits, duplicates, the file
// dialog, the slot chooser and the column layout kept in the registry.

#include "AFX_GetDlgItem.h"
#include "TUI_TestApplication.h"
#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <numeric>
#include <optional>

namespace {

using namespace vytest;

constexpr std::uint32_t SlotColumn = vy::FlightplanListCtrlHeader_t::ColumnSlot;

class FlightPlanList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    FlightPlanList() : scratch("list") {
        fs::create_directories(scratch / "other");
        for (int i = 1; i <= 20; ++i) {
            WriteFile(Plan(i), std::string(2000, 'x'));
        }
    }

    fs::path Plan(int i) const { return scratch / ("plan" + std::to_string(100 + i).substr(1) + ".fpl"); }

    // Runs the wizard on the Select Input File page with the script.
    void OnPage(const std::function<void(vy::SelectInputPage_t&, vy::WizardSheet_t&)>& script) {
        vy::WizardFrame_t frame(vy::WizardOptions_t{});
        RunWith(frame, [&] {
            QApplication::setActiveWindow(frame.GetWindow());
            frame.GetSheet().SetActivePage(1);
            script(static_cast<vy::SelectInputPage_t&>(frame.GetSheet().GetPage(1)), frame.GetSheet());
        });
    }

    static std::vector<std::wstring> Column(vy::SelectInputPage_t& page, std::uint32_t column) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < page.GetList().GetItemCount(); ++row) {
            texts.push_back(page.GetList().GetItemText(row, column));
        }
        return texts;
    }

    static void Select(vy::SelectInputPage_t& page, const std::vector<int>& rows) {
        QTreeWidget* list = page.GetList().GetList();
        list->clearSelection();
        for (const int row : rows) {
            list->topLevelItem(row)->setSelected(true);
        }
    }

    ScratchFolder_t scratch;
};

// ------------------------------------------------------------------ slots

struct Step_t {
    enum Kind_t { Add, Remove, Pick, Cancel } kind;
    std::vector<int> args;  // Add: plan numbers; Remove: rows; Pick: row, slot; Cancel: row
};

struct SlotCase_t {
    const char* name;
    std::vector<Step_t> steps;
    std::vector<std::wstring> expected;  // column 2, row by row
};

TEST_F(FlightPlanList, SlotRules) {
    const std::vector<SlotCase_t> cases = {
        {"each new file gets the lowest free slot", {{Step_t::Add, {1, 2, 3}}}, {L"1", L"2", L"3"}},
        {"a removed file's slot goes to the next new one; the others keep theirs",
         {{Step_t::Add, {1, 2, 3}}, {Step_t::Remove, {1}}, {Step_t::Add, {4}}},
         {L"1", L"3", L"2"}},
        {"several rows removed at once", {{Step_t::Add, {1, 2, 3, 4, 5}}, {Step_t::Remove, {1, 3}}, {Step_t::Add, {6, 7}}},
         {L"1", L"3", L"5", L"2", L"4"}},
        {"a free slot picked moves the row to it", {{Step_t::Add, {1, 2}}, {Step_t::Pick, {0, 7}}, {Step_t::Add, {3}}},
         {L"7", L"2", L"1"}},
        {"a slot another row holds is refused", {{Step_t::Add, {1, 2}}, {Step_t::Pick, {0, 2}}}, {L"1", L"2"}},
        {"the row's own slot picked again changes nothing", {{Step_t::Add, {1, 2}}, {Step_t::Pick, {1, 2}}}, {L"1", L"2"}},
        {"a cancelled pick changes nothing", {{Step_t::Add, {1, 2}}, {Step_t::Cancel, {0}}}, {L"1", L"2"}},
        {"picks and removals leave gaps that new files fill from the lowest",
         {{Step_t::Add, {1, 2, 3}}, {Step_t::Pick, {0, 19}}, {Step_t::Remove, {1}}, {Step_t::Add, {4, 5}}},
         {L"19", L"3", L"1", L"2"}},
    };
    for (const SlotCase_t& slotCase : cases) {
        OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
            for (const Step_t& step : slotCase.steps) {
                switch (step.kind) {
                case Step_t::Add:
                    for (const int plan : step.args) {
                        page.AddFile(W(Plan(plan)));
                    }
                    break;
                case Step_t::Remove:
                    Select(page, step.args);
                    page.RemoveSelected();
                    break;
                case Step_t::Pick:
                    page.GetList().EndSlotEdit(step.args[0], SlotColumn, std::to_wstring(step.args[1]));
                    break;
                case Step_t::Cancel: page.GetList().EndSlotEdit(step.args[0], SlotColumn, std::nullopt); break;
                }
            }
            EXPECT_EQ(Column(page, SlotColumn), slotCase.expected) << slotCase.name;
        });
    }
}

TEST(Slots, AreReadFromTheCellTextAsADecimalNumber) {
    EXPECT_EQ(vy::ReadSlot(L"7"), 7);
    EXPECT_EQ(vy::ReadSlot(L"19"), 19);
    EXPECT_EQ(vy::ReadSlot(L""), 0);
    EXPECT_EQ(vy::ReadSlot(L"x"), 0);
    EXPECT_EQ(vy::ReadSlot(L"12abc"), 12);
    EXPECT_EQ(vy::ReadSlot(L"99999999999999999999"), INT_MAX);
}

// ----------------------------------------------------------------- limits

// Nineteen rows hold every slot; Add is disabled then and a twentieth file
// is not taken; removing any row enables it again. Remove needs a
// selection; Next needs a row.
TEST_F(FlightPlanList, LimitsAndButtons) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
        QWidget* add = afx::GetDlgItem(page, vy::IdcAddFlightPlan);
        QWidget* remove = afx::GetDlgItem(page, vy::IdcRemoveFlightPlans);
        EXPECT_TRUE(add->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_FALSE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        for (int i = 1; i <= 18; ++i) {
            page.AddFile(W(Plan(i)));
        }
        EXPECT_TRUE(add->isEnabled());
        EXPECT_TRUE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        EXPECT_TRUE(sheet.GetButton(vy::IdWizBack)->isEnabled());
        page.AddFile(W(Plan(19)));
        EXPECT_FALSE(add->isEnabled());
        page.AddFile(W(Plan(20)));
        ASSERT_EQ(page.GetFileCount(), 19);
        std::vector<std::wstring> all;
        for (int slot = 1; slot <= 19; ++slot) {
            all.push_back(std::to_wstring(slot));
        }
        EXPECT_EQ(Column(page, SlotColumn), all);

        Select(page, {4});
        EXPECT_TRUE(remove->isEnabled());
        Select(page, {});
        EXPECT_FALSE(remove->isEnabled());
        Select(page, {4});
        page.RemoveSelected();
        EXPECT_TRUE(add->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        page.AddFile(W(Plan(20)));
        EXPECT_EQ(page.GetList().GetItemText(18, SlotColumn), L"5");

        std::vector<int> rows(19);
        std::iota(rows.begin(), rows.end(), 0);
        Select(page, rows);
        page.RemoveSelected();
        EXPECT_EQ(page.GetFileCount(), 0);
        EXPECT_FALSE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        EXPECT_TRUE(sheet.GetButton(vy::IdWizBack)->isEnabled());
        // Leaving the page and coming back keeps the rows.
        page.AddFile(W(Plan(1)));
        vytest::Press(sheet, vy::IdWizBack);
        vytest::Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(page.GetFileCount(), 1);
        EXPECT_TRUE(sheet.GetButton(vy::IdWizNext)->isEnabled());
    });
}

// A refused pick's status lasts as long as its cause, the row holding the
// slot: that row removed or moved to another slot, the status goes; another
// row removed or moved, it stays.
TEST_F(FlightPlanList, ARefusedPicksStatusGoesWithItsCause) {
    struct Case_t {
        const char* name;
        std::function<void(vy::SelectInputPage_t&)> change;
        bool stays;
    };
    const auto remove = [](int row) {
        return [row](vy::SelectInputPage_t& page) {
            Select(page, {row});
            page.RemoveSelected();
        };
    };
    const auto move = [](int row, int slot) {
        return [row, slot](vy::SelectInputPage_t& page) {
            page.GetList().EndSlotEdit(row, SlotColumn, std::to_wstring(slot));
        };
    };
    const std::wstring refused = L"Slot 2 is held by \"plan02.fpl\". The plan keeps its slot.";
    for (const Case_t& c : {Case_t{"the holder removed", remove(1), false},
                            Case_t{"the holder moved to another slot", move(1, 7), false},
                            Case_t{"another row removed", remove(2), true},
                            Case_t{"another row moved", move(2, 9), true}}) {
        SCOPED_TRACE(c.name);
        OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
            for (int plan = 1; plan <= 3; ++plan) {
                page.AddFile(W(Plan(plan)));
            }
            page.GetList().EndSlotEdit(0, SlotColumn, L"2");
            const QTreeWidgetItem* first = page.GetList().GetList()->topLevelItem(0);
            ASSERT_EQ(first->data(SlotColumn, Qt::AccessibleDescriptionRole).toString().toStdWString(), refused);
            c.change(page);
            ASSERT_EQ(page.GetList().GetList()->topLevelItem(0), first);
            const std::wstring now = c.stays ? refused : std::wstring();
            EXPECT_EQ(first->data(SlotColumn, Qt::AccessibleDescriptionRole).toString().toStdWString(), now);
            EXPECT_EQ(first->toolTip(SlotColumn).toStdWString(), now);
            EXPECT_EQ(page.GetList().GetItemText(0, SlotColumn), L"1");
        });
    }
}

// ------------------------------------------------------------- duplicates

TEST_F(FlightPlanList, AFileIsListedOnceAndNoTwoFilesShareAName) {
    WriteFile(scratch / "other" / "plan01.fpl", "x");
    WriteFile(scratch / "other" / "PLAN02.FPL", "x");
    // Case twins: other files, whose names differ only in letter case.
    WriteFile(scratch / "Trip" / "plan.fpl", "x");
    WriteFile(scratch / "trip" / "plan.fpl", "x");
    // Names a collator takes for one, which the card holds apart: letter
    // case beyond ASCII, hiragana and katakana, full and half width.
    const std::vector<std::string> twins = {"\xC3\x84rger.fpl",          "\xC3\xA4rger.fpl",
                                            "\xE3\x81\x8B\xE3\x81\xAA.fpl", "\xE3\x82\xAB\xE3\x83\x8A.fpl",
                                            "\xEF\xBD\xB6\xEF\xBE\x85.fpl", "\xEF\xBC\xA1\xEF\xBC\xA2.fpl",
                                            "AB.fpl"};
    for (const std::string& twin : twins) {
        WriteFile(scratch / twin, "x");
    }
    fs::create_symlink("plan01.fpl", scratch / "link.fpl");
    fs::create_hard_link(Plan(1), scratch / "other" / "hard.fpl");
    MessageReader_t messages;
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        page.AddFile(W(Plan(1)));
        page.AddFile(W(Plan(2)));
        // The same file again: quietly nothing by its own path; by another
        // (a link, a path through another folder), told as the file listed.
        page.AddFile(W(Plan(1)));
        EXPECT_TRUE(messages.GetTexts().empty());
        for (const fs::path& other :
             {scratch / "other" / ".." / "plan01.fpl", scratch / "link.fpl", scratch / "other" / "hard.fpl"}) {
            page.AddFile(W(other));
            EXPECT_EQ(messages.Take(), std::vector<std::wstring>{L"The flight plan file \"" + W(other) +
                                                                  L"\" is already in the list as \"" + W(Plan(1)) +
                                                                  L"\"."});
        }
        EXPECT_EQ(page.GetFileCount(), 2);
        // A file of the same name from another folder would overwrite the
        // first on the card: refused, with a message; so is a case twin,
        // which the card takes for the same name.
        page.AddFile(W(scratch / "other" / "plan01.fpl"));
        page.AddFile(W(scratch / "other" / "PLAN02.FPL"));
        page.AddFile(W(scratch / "Trip" / "plan.fpl"));
        page.AddFile(W(scratch / "trip" / "plan.fpl"));
        EXPECT_EQ(page.GetFileCount(), 3);
        EXPECT_EQ(page.GetList().GetPath(0), W(Plan(1)));
        const std::wstring tail =
            L"\" is already in the list. The card holds each file name only once, so a file of the same name "
            L"from another folder cannot be added.";
        EXPECT_EQ(messages.Take(), (std::vector<std::wstring>{L"A flight plan file named \"plan01.fpl" + tail,
                                                               L"A flight plan file named \"PLAN02.FPL" + tail,
                                                               L"A flight plan file named \"plan.fpl" + tail}));
        // The card's rule alone, whatever the user's language.
        for (const std::string& twin : twins) {
            page.AddFile(W(scratch / twin));
        }
        EXPECT_EQ(page.GetFileCount(), 3 + static_cast<int>(twins.size()));
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{});
    });
}

// A name the card cannot hold is refused when the plan is added, with the
// reason: the card build would refuse the whole plan folder for it.
TEST_F(FlightPlanList, ANameTheCardCannotHoldIsRefusedAtAddWithTheReason) {
    // Twenty Cyrillic letters: 40 bytes before the extension.
    const std::string cyrillic = "\xD0\x9C\xD0\xB0\xD1\x80\xD1\x88\xD1\x80\xD1\x83\xD1\x82"
                                   "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"
                                   "\xD0\x9A\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD\xD1\x8C\xD0\xB5.fpl";
    // Thirteen Japanese characters of three bytes each: one too many.
    const std::string japanese = "\xE6\x9D\xB1\xE4\xBA\xAC\xE5\xA4\xA7\xE9\x98\xAA\xE5\x90\x8D\xE5\x8F\xA4"
                                 "\xE5\xB1\x8B\xE6\x9C\xAD\xE5\xB9\x8C\xE7\xA6\x8F\xE5\xB2\xA1\xE9\x82\xA3"
                                 "\xE8\xA6\x87.fpl";
    struct Case_t {
        std::string name;
        std::wstring message;
    };
    const std::wstring head = L"The flight plan file \"";
    const std::vector<Case_t> cases = {
        {"KSEA>KPDX.fpl", head + L"KSEA>KPDX.fpl\" cannot go onto the card: the card cannot hold the characters "
                                 L"\">\" in a file name. Please rename the file."},
        {"Route: coast.fpl", head + L"Route: coast.fpl\" cannot go onto the card: the card cannot hold the characters "
                                    L"\":\" in a file name. Please rename the file."},
        {"a\"b\"?\x01.fpl", head + L"a\"b\"?\x01.fpl\" cannot go onto the card: the card cannot hold the characters "
                                  L"'\"' \"?\" U+0001 in a file name. Please rename the file."},
        {std::string(37, 'n') + ".fpl", Text2093(std::wstring(37, L'n') + L".fpl", 41)},
        {cyrillic, Text2093(glo::NarrowToWide(cyrillic, glo::Utf8CodePage, false), 44)},
        {japanese, Text2093(glo::NarrowToWide(japanese, glo::Utf8CodePage, false), 43)},
        {"aux.fpl", head + L"aux.fpl\" cannot go onto the card: the card keeps the name \"aux\" for a device. "
                           L"Please rename the file."},
    };
    for (const Case_t& c : cases) {
        WriteFile(scratch / c.name, "x");
    }
    MessageReader_t messages;
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
        for (const Case_t& c : cases) {
            SCOPED_TRACE(c.name);
            page.AddFile(W(scratch / c.name));
            EXPECT_EQ(page.GetFileCount(), 0);
            EXPECT_EQ(messages.Take(), std::vector<std::wstring>{c.message});
        }
        EXPECT_FALSE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        // Twelve Japanese characters and the extension fill the 40 bytes.
        const std::string twelve = japanese.substr(0, 36) + ".fpl";
        WriteFile(scratch / twelve, "x");
        page.AddFile(W(scratch / twelve));
        ASSERT_EQ(page.GetFileCount(), 1);
        Select(page, {0});
        page.RemoveSelected();
        // The first plan the card can hold gets the first slot; a name the
        // card takes for the same one, trailing dot and letter case aside, is
        // refused as a second file of that name.
        page.AddFile(W(Plan(1)));
        WriteFile(scratch / "other" / "PLAN01.fpl.", "x");
        page.AddFile(W(scratch / "other" / "PLAN01.fpl."));
        EXPECT_EQ(Column(page, 0), std::vector<std::wstring>{L"plan01.fpl"});
        EXPECT_EQ(Column(page, SlotColumn), std::vector<std::wstring>{L"1"});
        EXPECT_EQ(messages.GetTexts().size(), 1u);
    });
}

// The columns: the file's name, its size as the byte counts are written,
// and the slot; a file that is not there has no size.
TEST_F(FlightPlanList, RowsShowNameSizeAndSlot) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        page.AddFile(W(Plan(1)));
        page.AddFile(W(scratch / "gone.fpl"));
        EXPECT_EQ(Column(page, 0), (std::vector<std::wstring>{L"plan01.fpl", L"gone.fpl"}));
        EXPECT_EQ(Column(page, 1), (std::vector<std::wstring>{L"2 KB", L""}));
        EXPECT_EQ(Column(page, 2), (std::vector<std::wstring>{L"1", L"2"}));
        QTreeWidget* list = page.GetList().GetList();
        EXPECT_EQ(list->headerItem()->text(0), QString("Flight plan file"));
        EXPECT_EQ(list->headerItem()->text(1), QString("File size"));
        EXPECT_EQ(list->headerItem()->text(2), QString("Slot number"));
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_TRUE(list->header()->sectionsMovable());
    });
}

// Names too long for their column that differ only at their end read apart
// (the middle gives way), and the mouse resting on one shows it whole.
TEST_F(FlightPlanList, LongNamesThatDifferAtTheirEndReadApart) {
    const std::vector<std::string> names = {"KSEA-KPDX COASTAL ROUTE FUEL STOP A.fpl",
                                            "KSEA-KPDX COASTAL ROUTE FUEL STOP B.fpl"};
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        for (const std::string& name : names) {
            WriteFile(scratch / name, "<x/>");
            page.AddFile(W(scratch / name));
        }
        ASSERT_EQ(page.GetFileCount(), 2);
        QTreeWidget* list = page.GetList().GetList();
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const QRect second = list->visualRect(list->model()->index(1, 0));
        ASSERT_LT(first.width(), list->fontMetrics().horizontalAdvance(QString::fromStdString(names[0])))
            << "the column shows the whole name";
        const QPixmap cells = list->viewport()->grab();
        EXPECT_NE(cells.copy(first).toImage(), cells.copy(second).toImage())
            << "the two names read alike";
        for (int row = 0; row < 2; ++row) {
            const QRect cell = list->visualRect(list->model()->index(row, 0));
            QHelpEvent hover(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(list->viewport(), &hover);
            EXPECT_EQ(QToolTip::text().toStdString(), names[static_cast<std::size_t>(row)]);
        }
        QToolTip::hideText();
    });
}

// ------------------------------------------------------------ file dialog

TEST_F(FlightPlanList, AddOpensTheFileDialogForFlightPlans) {
    QStringList filters;
    bool choose = true;
    User_t user(tui::test::IsActiveFileDialog,
                [&](QWidget& window) {
                    auto& dialog = static_cast<QFileDialog&>(window);
                    filters = dialog.nameFilters();
                    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
                    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
                    if (choose) {
                        tui::test::OpenInFileDialog(dialog, QString::fromStdString(Plan(3).string()));
                    } else {
                        dialog.reject();
                    }
                });
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
        auto* add = static_cast<QPushButton*>(afx::GetDlgItem(page, vy::IdcAddFlightPlan));
        add->click();
        EXPECT_EQ(user.GetSeen(), 1);
        ASSERT_EQ(page.GetFileCount(), 1);
        EXPECT_EQ(page.GetList().GetPath(0), W(Plan(3)));
        EXPECT_TRUE(sheet.GetButton(vy::IdWizNext)->isEnabled());
        choose = false;
        add->click();
        EXPECT_EQ(user.GetSeen(), 2);
        EXPECT_EQ(page.GetFileCount(), 1);
    });
    EXPECT_EQ(filters, QStringList{"Vorlix Flight Plan (*.fpl)"});
}

// ---------------------------------------------------------- slot chooser

class SlotChooser : public FlightPlanList {
protected:
    // The centre of a cell in the list's viewport.
    static QPoint CellCentre(QTreeWidget* list, int row, int column) {
        return list->visualRect(list->model()->index(row, column)).center();
    }
    static void Click(QTreeWidget* list, int row, int column) {
        const QPoint at = CellCentre(list, row, column);
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
    }
    static void Key(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // The chooser ended: the focus is back with the list, and it has gone.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(SlotChooser, OpensOverTheSlotOfTheFocusedRow) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        for (int i = 1; i <= 3; ++i) {
            page.AddFile(W(Plan(i)));
        }
        vy::FlightplanListCtrl_t& control = page.GetList();
        QTreeWidget* list = control.GetList();
        // The list's own click makes the row current: the chooser opens.
        Click(list, 1, SlotColumn);
        vy::InPlaceList_t* chooser = control.GetSlotChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(afx::GetControlId(chooser), vy::IdcInPlaceList);
        EXPECT_TRUE(chooser->hasFocus());
        ASSERT_EQ(chooser->count(), 19);
        EXPECT_EQ(chooser->itemText(0), QString("1"));
        EXPECT_EQ(chooser->itemText(18), QString("19"));
        EXPECT_EQ(chooser->currentText(), QString("2"));
        EXPECT_EQ(chooser->GetRow(), 1);
        // On the list, over the cell in its viewport.
        EXPECT_EQ(chooser->parentWidget(), list);
        const QRect cell =
            list->visualRect(list->model()->index(1, SlotColumn)).translated(list->viewport()->geometry().topLeft());
        EXPECT_EQ(chooser->geometry().left(), cell.left() + 4);
        EXPECT_EQ(chooser->geometry().top(), cell.top());
        EXPECT_EQ(chooser->geometry().height(), cell.height());
        EXPECT_LE(chooser->geometry().right(), list->viewport()->geometry().right());
        EXPECT_EQ(chooser->maxVisibleItems(), 5);

        // A free slot picked: the row moves there once the chooser loses the
        // focus; the chooser goes.
        chooser->setCurrentIndex(9);
        list->setFocus();
        Settle();
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"1", L"10", L"3"}));

        // Clicks elsewhere open nothing.
        Click(list, 0, 0);
        Click(list, 0, 1);
        EXPECT_EQ(control.GetSlotChooser(), nullptr);

        // A row that is not the focused one after the list's own handling is
        // only focused and selected by the slot click.
        list->setCurrentItem(list->topLevelItem(0));
        list->clearSelection();
        const QPoint at = list->viewport()->mapTo(list, CellCentre(list, 2, SlotColumn));
        control.OnSlotClick(at.x(), at.y());
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
        EXPECT_TRUE(list->topLevelItem(2)->isSelected());
        control.OnSlotClick(at.x(), at.y());
        EXPECT_NE(control.GetSlotChooser(), nullptr);
        list->setFocus();
        Settle();
    });
}

TEST_F(SlotChooser, TakenSlotsEscapeAndEnter) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
        for (int i = 1; i <= 3; ++i) {
            page.AddFile(W(Plan(i)));
        }
        vy::FlightplanListCtrl_t& control = page.GetList();
        QTreeWidget* list = control.GetList();
        const auto open = [&](int row) {
            list->setCurrentItem(list->topLevelItem(row));
            Click(list, row, SlotColumn);
            return control.GetSlotChooser();
        };

        // Another row's slot: both rows stay as they were.
        vy::InPlaceList_t* chooser = open(0);
        ASSERT_NE(chooser, nullptr);
        chooser->setCurrentIndex(2);
        list->setFocus();
        Settle();
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"1", L"2", L"3"}));

        // Escape cancels: nothing changes, and the wizard stays.
        chooser = open(0);
        ASSERT_NE(chooser, nullptr);
        chooser->setCurrentIndex(11);
        Key(chooser, Qt::Key_Escape);
        Settle();
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"1", L"2", L"3"}));

        // Enter takes the pick; it does not press the wizard's Next.
        chooser = open(2);
        ASSERT_NE(chooser, nullptr);
        chooser->setCurrentIndex(11);
        Key(chooser, Qt::Key_Return);
        Settle();
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"1", L"2", L"12"}));
        EXPECT_EQ(sheet.GetActiveIndex(), 1);

        // The drop-down closing gives the focus back: the pick is taken.
        chooser = open(1);
        ASSERT_NE(chooser, nullptr);
        chooser->showPopup();
        EXPECT_NE(control.GetSlotChooser(), nullptr) << "its own drop-down does not end it";
        chooser->setCurrentIndex(4);
        chooser->hidePopup();
        Settle();
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"1", L"5", L"12"}));
    });
}

// A pick from the open drop-down, with the mouse or with Enter, moves the row
// there.
TEST_F(SlotChooser, APickFromItsOpenDropDownIsTaken) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
        for (int i = 1; i <= 2; ++i) {
            page.AddFile(W(Plan(i)));
        }
        vy::FlightplanListCtrl_t& control = page.GetList();
        QTreeWidget* list = control.GetList();
        // The chooser opened over the row's slot and its drop-down opened,
        // both with the mouse; the drop-down's view.
        const auto openDropDown = [&](int row) -> QAbstractItemView* {
            list->setCurrentItem(list->topLevelItem(row));
            Click(list, row, SlotColumn);
            vy::InPlaceList_t* chooser = control.GetSlotChooser();
            if (chooser == nullptr) {
                return nullptr;
            }
            QTest::mouseClick(chooser, Qt::LeftButton);
            // Under a window system the drop-down is a window of its own,
            // shown in the system's time.
            QAbstractItemView* view = chooser->view();
            return view->isVisible() && QTest::qWaitForWindowExposed(view->window()) ? view : nullptr;
        };

        // The mouse moved onto 19, scrolled to in the drop-down, and clicked.
        QAbstractItemView* view = openDropDown(0);
        ASSERT_NE(view, nullptr);
        const QModelIndex nineteen = view->model()->index(18, 0);
        view->scrollTo(nineteen);
        const QPoint at = view->visualRect(nineteen).center();
        // A release within the double-click time of the press that opened
        // the drop-down counts as that press's own click, which picks
        // nothing: the user's hand takes longer.
        QTest::qWait(QApplication::doubleClickInterval() + 10);
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        Settle();
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"19", L"2"}));

        // Enter on 6, four steps down from 2; the wizard stays on its page.
        view = openDropDown(1);
        ASSERT_NE(view, nullptr);
        for (int step = 0; step < 4; ++step) {
            QTest::keyClick(view, Qt::Key_Down);
        }
        QTest::keyClick(view, Qt::Key_Return);
        Settle();
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_EQ(Column(page, SlotColumn), (std::vector<std::wstring>{L"19", L"6"}));
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
    });
}

// Scrolling the list takes the focus back to it, which ends the chooser.
TEST_F(SlotChooser, ScrollingTheListEndsIt) {
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        for (int i = 1; i <= 19; ++i) {
            page.AddFile(W(Plan(i)));
        }
        vy::FlightplanListCtrl_t& control = page.GetList();
        QTreeWidget* list = control.GetList();
        list->doItemsLayout();
        ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
        list->setCurrentItem(list->topLevelItem(0));
        Click(list, 0, SlotColumn);
        vy::InPlaceList_t* chooser = control.GetSlotChooser();
        ASSERT_NE(chooser, nullptr);
        chooser->setCurrentIndex(18);  // 19 is taken: nothing changes
        list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        Settle();
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
        EXPECT_EQ(page.GetList().GetItemText(0, SlotColumn), L"1");
        // The last row is made visible before the chooser opens over it.
        list->setCurrentItem(list->topLevelItem(18));
        control.OpenSlotChooser(18, SlotColumn);
        ASSERT_NE(control.GetSlotChooser(), nullptr);
        EXPECT_TRUE(list->viewport()->rect().contains(control.GetSlotChooser()->geometry().topLeft()));
        list->setFocus();
        Settle();
        // A column narrower than ten pixels opens nothing.
        list->header()->resizeSection(SlotColumn, 9);
        control.OpenSlotChooser(18, SlotColumn);
        EXPECT_EQ(control.GetSlotChooser(), nullptr);
    });
}

// ----------------------------------------------------------------- header

// The columns' layout lives under "Flight plan input\Header": the defaults
// at first, and a width the user drags survives to the next run.
TEST_F(FlightPlanList, TheColumnLayoutIsKeptInTheRegistry) {
    const win::RegKey_t settings(win::GetProgramSettingsKey(), L"Flight plan input");
    if (settings.HasSubKey(L"Header")) {
        settings.DeleteSubKey(L"Header");
    }
    int first = 0;
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        // At first every title shows whole, and the columns fit the list.
        QTreeWidget* list = page.GetList().GetList();
        QHeaderView* header = list->header();
        int total = 0;
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
            total += header->sectionSize(column);
        }
        EXPECT_LE(total, list->viewport()->width());
        first = header->sectionSize(0);
        header->resizeSection(1, 99);
    });
    const win::RegKey_t column(settings, L"Header\\1");
    EXPECT_EQ(win::ConstRegValue_t<std::int32_t>(column, L"Width").GetValue(), 99);
    EXPECT_EQ(win::ConstRegValue_t<std::int32_t>(win::RegKey_t(settings, L"Header\\0"), L"Width").GetValue(), first);
    // A width an earlier run stored narrower than the title does not cut it.
    win::RegValue_t<std::int32_t>(win::RegKey_t(settings, L"Header\\2"), L"Width").Set(20);
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        const QHeaderView* header = page.GetList().GetList()->header();
        EXPECT_EQ(header->sectionSize(1), 99);
        EXPECT_GE(header->sectionSize(2), header->sectionSizeHint(2)) << "Slot number";
    });
    // A width kept under one font grows with a larger one, so that the names
    // it showed whole still show whole.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSize(before.pointSize() * 2);
    QApplication::setFont(larger);
    OnPage([&](vy::SelectInputPage_t& page, vy::WizardSheet_t&) {
        const QTreeWidget* list = page.GetList().GetList();
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const double grown =
            double(list->fontMetrics().horizontalAdvance(letters)) / QFontMetrics(before).horizontalAdvance(letters);
        ASSERT_GT(grown, 1.5);
        EXPECT_NEAR(list->header()->sectionSize(1), 99 * grown, 1.0);
        EXPECT_NEAR(list->header()->sectionSize(0), first * grown, 1.0);
    });
    QApplication::setFont(before);
}

// The settings file goes while the wizard runs - another program removed
// it, left it cut short, or damaged a line - and with it the keys the wizard
// opened at its start: the list's page still opens and takes the plans, its
// layout is kept again, and a file set aside is told at once.
TEST_F(FlightPlanList, TheSettingsFileGoingWhileTheWizardRunsStopsNothing) {
    const fs::path hive = win::GetHiveFilePath(win::RegRoot_t::CurrentUser);
    const win::RegKey_t settings(win::GetProgramSettingsKey(), L"Flight plan input");
    const std::wstring settingsFile = hive.wstring();
    const struct {
        const char* how;
        std::function<std::string(const std::string&)> damage;  // of the file's text; "" removes it
        std::wstring told;  // the message's start; "" for none
    } cases[] = {
        {"removed", [](const std::string&) { return std::string(); }, L""},
        {"cut short", [](const std::string& text) { return text.substr(0, text.size() / 2); },
         L"Skyferry found its settings file \"" + settingsFile + L"\" damaged while it ran and kept it as \""},
        {"a line damaged",
         [](const std::string& text) {
             return text.substr(0, text.find('\n') + 1) + "\"Broken\"=binary:zz\n" + text.substr(text.find('\n') + 1);
         },
         L"Skyferry could not read some lines of its settings file \"" + settingsFile +
             L"\" and left them out (line numbers: 2); it keeps every other setting. The file as it was is kept as \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::wstring& told = c.told;
        MessageReader_t messages;
        std::vector<std::wstring> listed;
        {  // the layout is kept when the page goes with the wizard
            vy::WizardFrame_t frame(vy::WizardOptions_t{});
            RunWith(frame, [&] {
                const std::string damaged = c.damage(ReadFile(hive));
                if (damaged.empty()) {
                    fs::remove(hive);
                } else {
                    WriteFile(hive, damaged);  // in place, as a careless program writes
                }
                QApplication::setActiveWindow(frame.GetWindow());
                frame.GetSheet().SetActivePage(1);
                auto& page = static_cast<vy::SelectInputPage_t&>(frame.GetSheet().GetPage(1));
                page.AddFile(W(Plan(1)));
                page.AddFile(W(Plan(2)));
                page.GetList().GetList()->header()->resizeSection(1, 77);
                listed = Column(page, 1);
                // The news of the damage comes through the window's events.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!told.empty() && messages.GetTexts().empty() && std::chrono::steady_clock::now() < limit) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                }
            });
        }
        EXPECT_EQ(listed.size(), 2u);
        EXPECT_EQ(win::ConstRegValue_t<std::int32_t>(win::RegKey_t(settings, L"Header\\1"), L"Width").GetValue(), 77);
        ASSERT_EQ(messages.GetTexts().size(), told.empty() ? 0u : 1u);
        if (!told.empty()) {
            const std::wstring& text = messages.GetTexts()[0];
            EXPECT_EQ(text.substr(0, told.size()), told);
            const std::wstring aside = text.substr(told.size(), text.find(L'"', told.size()) - told.size());
            EXPECT_TRUE(fs::is_regular_file(aside)) << text;
            fs::remove(aside);
        }
    }
}

}  // namespace
