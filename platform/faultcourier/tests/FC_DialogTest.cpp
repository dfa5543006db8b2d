// What FaultCourier shows: the failure read back from a filed report, and the
// dialog that names the program, the failure and where the report went (or
// why it could not go, and where the log stays), within the screen.

#include "FC_Dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The folder comes from TMPDIR, which has to be set before a test calls this, since a path cannot
// be made from a null pointer. The stream is a temporary, so the file is closed before the path is
// returned. Using a name again overwrites the earlier file.
fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(std::getenv("TMPDIR")) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The texts go into the XML as they are, so a caller escapes them itself, as the test below does
// with "&amp;". An empty message leaves out the Extra element altogether, which gives the tests a
// failure with a place but no text.
std::string Error(const std::string& message, const std::string& file, const std::string& line) {
    return "<Error><Exception><SourceCodeLocation><SourceFileName>" + file + "</SourceFileName><SourceFileLine>" +
           line + "</SourceFileLine></SourceCodeLocation>" +
           (message.empty() ? "" : "<Extra>" + message + "</Extra>") +
           "</Exception><Application><Name>Skyferry</Name></Application></Error>";
}

// The Qt application of a test that builds dialogs.
std::unique_ptr<QApplication> Application() {
    // QApplication takes argc by reference and goes on using argv, so both have to outlive it;
    // plain locals would be gone once the pointer is returned.
    static int argc = 1;
    static char name[] = "faultcourier_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

TEST(FaultCourierReport, TheLastErrorOfAReportIsItsFailure) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport xmlns=\"http://www.vorlix.com/x\">";
    // The two entries differ in message, file and line, so a result taken from the first or mixed
    // from both would show. The escaped ampersand has to come back as a plain "&".
    const fs::path two = Write("two.xml", head + Error("first", "a.cpp", "1") +
                                              Error("Slot 20 is out of range &amp; more", "VY_Main.cpp", "42") +
                                              "</ErrorReport>");
    const std::optional<fc::Failure_t> failure = fc::LastFailure(two);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Slot 20 is out of range & more");
    EXPECT_EQ(failure->location, "VY_Main.cpp:42");

    // A failure without a message is still a failure: the optional holds a value whose message is
    // empty and whose location joins "b.cpp" and "7" to "b.cpp:7".
    const std::optional<fc::Failure_t> silent =
        fc::LastFailure(Write("silent.xml", head + Error("", "b.cpp", "7") + "</ErrorReport>"));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->message, "");
    EXPECT_EQ(silent->location, "b.cpp:7");

    // Not a report it can read: nothing, never a guess.
    for (const std::string& text : {std::string(), std::string("garbage"), head + Error("cut", "c.cpp", "1"),
                                    head + "</ErrorReport>",
                                    std::string("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>")}) {
        // The third text holds a complete Error element but lacks the closing root tag, so a
        // reader that returned what it had found before the end would fail here. The fourth is
        // well-formed but has no entry, and the last declares an external entity.
        EXPECT_FALSE(fc::LastFailure(Write("bad.xml", text))) << text;
    }
    // A file that does not exist gives the same empty result and no exception, which GoogleTest
    // would count as a failure.
    EXPECT_FALSE(fc::LastFailure(fs::path(std::getenv("TMPDIR")) / "missing.xml"));
}

TEST(FaultCourierDialog, NamesTheProgramTheFailureAndWhereTheReportWent) {
    const auto application = Application();
    const fs::path filed = "/home/user/.local/share/vorlix/FaultCourier/Skyferry/ErrorReport-20261214T101500Z.xml";
    const auto dialog = fc::MakeFiledDialog("Skyferry", fc::Failure_t{"Slot 20 is out of range", "VY_Main.cpp:42"}, filed);
    EXPECT_EQ(dialog->windowTitle(), "FaultCourier");
    // The widgets are found by their Qt object names, so renaming one in the dialog breaks these
    // tests. findChild returns null when there is no such child, hence the ASSERT before the
    // pointer is used.
    const QPlainTextEdit* message = dialog->findChild<QPlainTextEdit*>("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->toPlainText(), "Slot 20 is out of range\n(at VY_Main.cpp:42)");
    const QLineEdit* where = dialog->findChild<QLineEdit*>("filedAs");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->text().toStdString(), filed.string());
    EXPECT_TRUE(where->isReadOnly());
    bool named = false;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        named = named || label->text().contains("Skyferry has stopped because of an error.");
    }
    EXPECT_TRUE(named);

    // Without a failure there is neither message nor location, so one fixed sentence takes the
    // place of both and no "(at ...)" line follows.
    const auto unknown = fc::MakeFiledDialog("Skyferry", std::nullopt, filed);
    EXPECT_EQ(unknown->findChild<QPlainTextEdit*>("message")->toPlainText(),
              "The error report does not say what went wrong.");
}

TEST(FaultCourierDialog, AReportThatCouldNotBeFiledSaysWhyAndWhereTheLogStays) {
    const auto application = Application();
    const fs::path log = "/run/user/1000/Skyferry/Vorlix Error Reporting/ErrorReport.xml";
    const std::string reason =
        "cannot write /home/user/.local/share/vorlix/FaultCourier/Skyferry/ErrorReport-20261214T101500Z.xml: No "
        "space left on device";
    const auto dialog = fc::MakeUnfiledDialog("Skyferry", fc::Failure_t{"Slot 20 is out of range", "VY_Main.cpp:42"},
                                              reason, log);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("message")->toPlainText(),
              "Slot 20 is out of range\n(at VY_Main.cpp:42)");
    const QPlainTextEdit* why = dialog->findChild<QPlainTextEdit*>("reason");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->toPlainText().toStdString(), reason);
    bool said = false;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        said = said || label->text() == "The error report could not be filed:";
    }
    EXPECT_TRUE(said);
    const QLineEdit* where = dialog->findChild<QLineEdit*>("log");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->text().toStdString(), log.string());
    // The field itself tells the user that a copy exists, so it has to be absent here, not just
    // empty.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("filedAs"), nullptr);
}

// The dialog after a failure goes by what became of the report: a filed one
// shows its copy's failure, one that could not be filed the log's and that
// it stays for the next start; a refused log, which anyone could have
// written, shows nothing of it and says why it is never filed.
TEST(FaultCourierDialog, ShowsWhatBecameOfTheReportAndNothingOfALogItRefused) {
    const auto application = Application();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport>";
    // The log and the copy hold different failures, so the message shown tells which of the two
    // the dialog read: "Planted text" comes from the log, "Slot 20 is out of range" from the copy.
    const fs::path log = Write("log.xml", head + Error("Planted text", "VY_Main.cpp", "7") + "</ErrorReport>");
    const fs::path copy = Write("copy.xml", head + Error("Slot 20 is out of range", "VY_Main.cpp", "42") +
                                                "</ErrorReport>");
    const std::string refusal = "not a private folder of this user: /tmp/Skyferry-1000";
    const struct {
        fc::Outcome_t outcome;
        std::string message;  // of the failure shown
        // This serves as a flag: the loop tests whether it is null and does not compare the word
        // "copy" with anything.
        const char* filedAs;  // the path shown as filed, when it was
        const char* said;     // a line of the dialog
    } cases[] = {
        {fc::Outcome_t::Filed, "Slot 20 is out of range\n(at VY_Main.cpp:42)", "copy", "The error report was filed as:"},
        {fc::Outcome_t::Failed, "Planted text\n(at VY_Main.cpp:7)", nullptr,
         "It stays in this log, to be filed the next time Skyferry starts:"},
        {fc::Outcome_t::Refused,
         "What went wrong is not shown: the error report lies where others could have written it.", nullptr,
         "The error report is not filed, now or later:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        fc::Result_t result;
        result.outcome = c.outcome;
        result.copy = c.filedAs != nullptr ? copy : fs::path();
        result.error = c.outcome == fc::Outcome_t::Refused ? refusal : "cannot write the copy";
        const auto dialog = fc::MakeResultDialog("Skyferry", result, log);
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("message")->toPlainText().toStdString(), c.message);
        const QLineEdit* filedAs = dialog->findChild<QLineEdit*>("filedAs");
        EXPECT_EQ(filedAs != nullptr, c.filedAs != nullptr);
        bool said = false;
        bool promised = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            said = said || label->text() == c.said;
            promised = promised || label->text().contains("next time");
        }
        EXPECT_TRUE(said);
        // The line expected for Failed contains "next time"; in the other two rows no label at all
        // may hold these words, not even one beside the line searched for.
        EXPECT_EQ(promised, c.outcome == fc::Outcome_t::Failed);
        if (c.outcome == fc::Outcome_t::Refused) {
            EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("reason")->toPlainText().toStdString(), refusal);
        }
    }
}

// After a failure (mode 0) the user always hears what became of the report;
// at a start (mode 1) only of a report filed that holds a failure the last
// run ended with (a crash logged at this start), never of non-fatal entries
// alone or of a log that was not filed.
TEST(FaultCourierDialog, AtAStartOnlyAFailureTheLastRunEndedWithIsTold) {
    const auto application = Application();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport>";
    // This is written out by hand because Error() cannot add a UserDescription, a mark that the
    // crash entry below lacks.
    const std::string nonFatal = "<Error><Exception><SourceCodeLocation><SourceFileName>DVX_DRIVES.CPP</SourceFileName>"
                                 "<SourceFileLine>160</SourceFileLine></SourceCodeLocation><Extra>No medium</Extra>"
                                 "</Exception><UserDescription>Nonfatal error log</UserDescription></Error>";
    // The message holds a line break that has to reach the dialog unchanged, ahead of the break
    // before "(at ...)".
    const std::string crash = Error("Write access violation at data address 0x0,\nprogram address 0x0040A0F3.",
                                    "ERR_FAULTRECORDER.CPP", "135");
    const fs::path log = Write("start-log.xml", head + crash + "</ErrorReport>");
    // The first row puts the crash before a non-fatal entry, so its expected text shows that the
    // failure told at a start is not simply the last entry of the report.
    const struct {
        const char* what;
        unsigned mode;
        fc::Outcome_t outcome;
        std::string copy;     // the filed report
        const char* message;  // of the dialog; none: no dialog
    } cases[] = {
        {"a crash filed at a start", 1, fc::Outcome_t::Filed, crash + nonFatal,
         "Write access violation at data address 0x0,\nprogram address 0x0040A0F3.\n(at ERR_FAULTRECORDER.CPP:135)"},
        {"non-fatal entries alone", 1, fc::Outcome_t::Filed, nonFatal + nonFatal, nullptr},
        {"a log left busy at a start", 1, fc::Outcome_t::Busy, crash, nullptr},
        {"a log that could not be filed at a start", 1, fc::Outcome_t::Failed, crash, nullptr},
        {"a refused log at a start", 1, fc::Outcome_t::Refused, crash, nullptr},
        {"non-fatal entries filed after a failure", 0, fc::Outcome_t::Filed, nonFatal, "No medium\n(at DVX_DRIVES.CPP:160)"},
        {"a log left busy after a failure", 0, fc::Outcome_t::Busy, crash,
         "Write access violation at data address 0x0,\nprogram address 0x0040A0F3.\n(at ERR_FAULTRECORDER.CPP:135)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fc::Result_t result;
        result.outcome = c.outcome;
        // Rows that were not filed get an empty path, so a failure shown for them has to come from
        // the log, as the busy row of mode 0 expects.
        result.copy = c.outcome == fc::Outcome_t::Filed ? Write("start-copy.xml", head + c.copy + "</ErrorReport>")
                                                        : fs::path();
        result.error = "busy";
        // The predicate and the function that makes the dialog get the same mode and result and
        // are held to the same expectation, so they cannot drift apart unnoticed.
        EXPECT_EQ(fc::IsToldAfterFiling(c.mode, result), c.message != nullptr);
        const std::unique_ptr<QDialog> dialog = fc::MakeDialogAfterFiling(c.mode, "Skyferry", result, log);
        // ASSERT leaves the test on a mismatch. Past it, a null dialog means a row that expects
        // none, and c.message is not null where it is compared.
        ASSERT_EQ(dialog != nullptr, c.message != nullptr);
        if (!dialog) {
            continue;
        }
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("message")->toPlainText().toStdString(), c.message);
        bool earlierRun = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            earlierRun = earlierRun || label->text().contains("Skyferry stopped because of an error the last time it ran.");
        }
        EXPECT_EQ(earlierRun, c.mode == 1);
        // The mode 1 row that gets this far is a filed one, so the field is expected to exist. The
        // busy row of mode 0 has no copy, which is why the check depends on the mode.
        if (c.mode == 1) {
            EXPECT_EQ(dialog->findChild<QLineEdit*>("filedAs")->text().toStdString(), result.copy.string());
        }
    }
}

// A message of one 1,200-character word and a long path: the dialog keeps
// to the screen, its OK button on it, and the message is whole.
TEST(FaultCourierDialog, StaysOnTheScreenWhateverItsTexts) {
    // The application is declared before the dialogs and so destroyed after them; widgets must not
    // outlive it.
    const auto application = Application();
    // A word without a blank gives word wrapping nowhere to break, so a dialog that took its width
    // from the text would grow past the screen.
    const std::string word(1200, 'w');
    const fs::path path = "/home/user/" + std::string(300, 'p') + "/ErrorReport.xml";
    const fc::Failure_t failure{word, "VY_Main.cpp:42"};
    const std::unique_ptr<QDialog> dialogs[] = {
        fc::MakeFiledDialog("Skyferry", failure, path),
        fc::MakeUnfiledDialog("Skyferry", failure, "cannot write " + path.string(), path)};
    for (const std::unique_ptr<QDialog>& dialog : dialogs) {
        dialog->show();
        // Handling the pending events lets the layout and the placing of the window take effect
        // before the geometry is measured.
        QApplication::processEvents();
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_LE(dialog->frameGeometry().width(), screen.width());
        const QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // The button's own corner, (0, 0), is mapped to screen coordinates so that it can be
        // compared with the screen's rectangle. The whole button has to lie inside, so a dialog
        // that is too tall fails here, although only the width is compared above.
        const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        EXPECT_TRUE(screen.contains(button)) << button.x() << "," << button.y() << " on " << screen.width();
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("message")->toPlainText().toStdString(),
                  word + "\n(at VY_Main.cpp:42)");
    }
}

TEST(FaultCourierDialog, IsShownOnlyWhereThereIsADisplay) {
    struct Case_t {
        const char* display;
        const char* wayland;
        const char* platform;
        bool shown;
    };
    // An empty string counts the same as a variable that is not set, as the fourth row shows. The
    // platform can overrule a display: "offscreen" and "minimal" give false although DISPLAY is
    // ":0", while "xcb" leaves it true.
    const Case_t cases[] = {{":0", nullptr, nullptr, true},      {nullptr, "wayland-0", nullptr, true},
                            {nullptr, nullptr, nullptr, false},  {"", "", nullptr, false},
                            {":0", nullptr, "offscreen", false}, {":0", nullptr, "minimal", false},
                            {":0", nullptr, "xcb", true}};
    for (const Case_t& c : cases) {
        // Each round sets or clears all three variables, so nothing is left over from the row
        // before. They belong to the whole process, which is why QT_QPA_PLATFORM is put back to
        // "offscreen" after the loop for tests that run later.
        for (const auto& [variable, value] : {std::pair{"DISPLAY", c.display}, std::pair{"WAYLAND_DISPLAY", c.wayland},
                                              std::pair{"QT_QPA_PLATFORM", c.platform}}) {
            if (value != nullptr) {
                ::setenv(variable, value, 1);
            } else {
                ::unsetenv(variable);
            }
        }
        EXPECT_EQ(fc::HasDisplay(), c.shown) << (c.display ? c.display : "-") << " " << (c.platform ? c.platform : "-");
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace
