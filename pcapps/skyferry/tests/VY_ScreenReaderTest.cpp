// What a screen reader hears of the wizard: on a real desktop with an
// accessibility bus (the AT-SPI registry) and a listener on it
// (tests/desktop/screen-reader) that hears the events Qt's bridge sends, in
// their order - Qt's offscreen platform sends none. The cases of
// OnAccessibilityBus run only there (ScreenReader.* starts one for them).

#include "TUI_TestApplication.h"
#include "VY_Desktop.h"
#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace vytest;

// A session bus of its own (which starts the accessibility bus when asked)
// and Qt's bridge to it on, as a desktop with a screen reader has it.
TEST(ScreenReader, ARefusedSlotIsHeardOnTheAccessibilityBus) {
    const DesktopRun_t run = RunOnDesktop("1024x768", "8", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                          "OnAccessibilityBus.*", "dbus-run-session --");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

// One thing the listener heard.
struct Heard_t {
    std::string event, role, name, description;
};

// The listener, heard line by line while the loop runs.
class ScreenReader_t {
public:
    ScreenReader_t() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SKYFERRY_TEST_SCREEN_READER), QStringList());
    }
    ~ScreenReader_t() {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool AwaitReady() {
        return RunUntil([&] {
            Read();
            return m_ready || m_process.state() == QProcess::NotRunning;
        }) && m_ready;
    }
    const std::vector<Heard_t>& Heard() {
        Read();
        return m_heard;
    }
    // Whether a name change to that name has been heard.
    bool HeardName(const std::string& name) {
        for (const Heard_t& heard : Heard()) {
            if (heard.event.rfind("object:property-change:accessible-name", 0) == 0 && heard.name == name) {
                return true;
            }
        }
        return false;
    }

private:
    void Read() {
        m_pending += m_process.readAllStandardOutput().toStdString();
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1)) {
            const std::string line = m_pending.substr(0, end);
            if (line == "ready") {
                m_ready = true;
                continue;
            }
            std::vector<std::string> fields;
            for (std::size_t start = 0, tab;; start = tab + 1) {
                tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos) {
                    break;
                }
            }
            fields.resize(4);
            m_heard.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
    }

    QProcess m_process;
    std::string m_pending;
    bool m_ready = false;
    std::vector<Heard_t> m_heard;
};

// Marks in what the listener hears, made by a window of the test's own
// (never shown) whose name changes: the application's events reach the
// listener in the order it sends them, so that whatever it sent before a
// mark has been heard once the mark has.
class Marks_t {
public:
    explicit Marks_t(ScreenReader_t& reader) : m_reader(reader) {}

    // The first mark, sent anew until it is heard: the bridge sends
    // nothing before it knows that someone listens.
    bool AwaitListened() {
        QElapsedTimer sent;
        return RunUntil([&] {
            if (m_count == 0 || sent.hasExpired(500)) {
                Send();
                sent.start();
            }
            return m_reader.HeardName(Name(m_count));
        });
    }
    // A mark behind everything the application has sent so far and all
    // that the events waiting in its loop send: true once it is heard.
    bool AwaitBehindAll() {
        const int mark = m_count + 1;
        QMetaObject::invokeMethod(&m_window, [this] { Send(); }, Qt::QueuedConnection);
        return RunUntil([&] { return m_reader.HeardName(Name(mark)); });
    }
    // The position of the last mark in what the listener heard.
    std::size_t Position() {
        const std::vector<Heard_t>& heard = m_reader.Heard();
        for (std::size_t at = heard.size(); at-- > 0;) {
            if (heard[at].name == Name(m_count)) {
                return at;
            }
        }
        return heard.size();
    }

private:
    static std::string Name(int count) { return "mark " + std::to_string(count); }
    void Send() { m_window.setAccessibleName(QString::fromStdString(Name(++m_count))); }

    ScreenReader_t& m_reader;
    QWidget m_window;
    int m_count = 0;
};

class OnAccessibilityBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override {
        if (!OnRealDesktop()) {
            GTEST_SKIP() << "on a real desktop with an accessibility bus only (ScreenReader.*)";
        }
    }

    OnAccessibilityBus() : scratch("screen-reader"), fake(scratch / "bin") {
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, scratch / sample);
        }
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
};

// The last focus the listener heard before the last mark, and all it heard
// (for a failure's message).
std::pair<std::optional<Heard_t>, std::string> LastFocus(ScreenReader_t& reader, Marks_t& marks) {
    const std::vector<Heard_t> heard = reader.Heard();
    const std::size_t end = marks.Position();
    std::optional<Heard_t> focus;
    std::string all;
    for (std::size_t at = 0; at < heard.size(); ++at) {
        all += heard[at].event + " | " + heard[at].role + " | " + heard[at].name + " | " + heard[at].description + "\n";
        if (at < end && heard[at].event.rfind("object:state-changed:focused", 0) == 0) {
            focus = heard[at];
        }
    }
    return {focus, all};
}

// A slot picked in the chooser that another plan holds is refused, and the
// user hears it: the last focus the screen reader hears is on the plan's
// slot cell, read with the status that says the plan keeps its slot - at
// once for a pick by keys, and, for a pick by an action while another
// window is active (voice control's, say), once the list has the focus
// again.
TEST_F(OnAccessibilityBus, ARefusedSlotPickIsHeardOnTheSlotCell) {
    ScreenReader_t reader;
    ASSERT_TRUE(reader.AwaitReady()) << "the listener did not start";
    vy::WizardFrame_t frame(TestOptions(fake.ProgramFolder()));
    vy::WizardSheet_t& sheet = frame.GetSheet();
    RunWith(frame, [&] {
        QWidget* window = frame.GetWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(RunUntil([&] { return QAccessible::isActive(); })) << "no accessibility bus";
        Marks_t marks(reader);
        ASSERT_TRUE(marks.AwaitListened()) << "the listener hears nothing of the application";
        sheet.SetActivePage(1);
        auto& page = static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
        for (const char* plan : {"lake-tour.fpl", "seattle-portland.fpl"}) {
            page.AddFile(W(scratch / plan));
        }
        vy::FlightplanListCtrl_t& list = page.GetList();
        QTreeWidget* tree = list.GetList();
        const int slotColumn = vy::FlightplanListCtrlHeader_t::ColumnSlot;
        const auto refused = [&](int row) {
            return RunUntil([&] {
                // The chooser goes once its end has been handled, also where
                // that was this loop's own doing (an action).
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return list.GetSlotChooser() == nullptr &&
                       !tree->topLevelItem(row)->data(slotColumn, Qt::AccessibleDescriptionRole).toString().isEmpty();
            });
        };
        const auto activate = [](QWidget* active) {
            const std::string command = "xdotool windowactivate --sync " + std::to_string(active->winId());
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            EXPECT_TRUE(RunUntil([&] { return active->isActiveWindow(); }));
        };

        // By keys: the first plan's chooser, its next slot (the second
        // plan's), taken.
        tree->setFocus(Qt::OtherFocusReason);
        activate(window);
        ASSERT_EQ(std::system("xdotool key --delay 40 Home F2 Down Return"), 0);
        ASSERT_TRUE(refused(0)) << "the pick was not refused";
        EXPECT_EQ(list.GetItemText(0, slotColumn), L"1");
        ASSERT_TRUE(marks.AwaitBehindAll()) << "the listener did not hear the end";
        auto [focus, all] = LastFocus(reader, marks);
        ASSERT_TRUE(focus.has_value()) << all;
        EXPECT_EQ(focus->name, "1") << all;
        EXPECT_EQ(focus->description, "Slot 2 is held by \"seattle-portland.fpl\". The plan keeps its slot.") << all;

        // By actions in another window's time: the second plan's slot cell
        // opens the chooser, whose first choice (the first plan's) is
        // picked; heard once the wizard is the active window again.
        QWidget other(window, Qt::Window);  // not blocked by the modal wizard
        other.resize(200, 100);
        other.show();
        activate(&other);
        QAccessibleInterface* cell =
            QAccessible::queryAccessibleInterface(tree)->tableInterface()->cellAt(1, slotColumn);
        ASSERT_NE(cell, nullptr);
        cell->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        ASSERT_NE(list.GetSlotChooser(), nullptr);
        QAccessible::queryAccessibleInterface(list.GetSlotChooser())
            ->child(0)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(refused(1)) << "the pick was not refused";
        EXPECT_FALSE(tree->hasFocus());
        activate(window);
        ASSERT_TRUE(RunUntil([&] { return tree->hasFocus(); }));
        ASSERT_TRUE(marks.AwaitBehindAll()) << "the listener did not hear the end";
        std::tie(focus, all) = LastFocus(reader, marks);
        ASSERT_TRUE(focus.has_value()) << all;
        EXPECT_EQ(focus->name, "2") << all;
        EXPECT_EQ(focus->description, "Slot 1 is held by \"lake-tour.fpl\". The plan keeps its slot.") << all;
    });
}

}  // namespace
