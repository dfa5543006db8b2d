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

fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(std::getenv("TMPDIR")) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Error(const std::string& message, const std::string& file, const std::string& line) {
    return "<Error><Exception><SourceCodeLocation><SourceFileName>" + file + "</SourceFileName><SourceFileLine>" +
           line + "</SourceFileLine></SourceCodeLocation>" +
           (message.empty() ? "" : "<Extra>" + message + "</Extra>") +
           "</Exception><Application><Name>Skyferry</Name></Application></Error>";
}

// The Qt application of a test that builds dialogs.
std::unique_ptr<QApplication> Application() {
    static int argc = 1;
    static char name[] = "faultcourier_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

TEST(FaultCourierReport, TheLastErrorOfAReportIsItsFailure) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport xmlns=\"http://www.vorlix.com/x\">";
    const fs::path two = Write("two.xml", head + Error("first", "a.cpp", "1") +
                                              Error("Slot 20 is out of range &amp; more", "VY_Main.cpp", "42") +
                                              "</ErrorReport>");
    const std::optional<fc::Failure_t> failure = fc::LastFailure(two);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Slot 20 is out of range & more");
    EXPECT_EQ(failure->location, "VY_Main.cpp:42");

    const std::optional<fc::Failure_t> silent =
        fc::LastFailure(Write("silent.xml", head + Error("", "b.cpp", "7") + "</ErrorReport>"));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->message, "");
    EXPECT_EQ(silent->location, "b.cpp:7");

    // Not a report it can read: nothing, never a guess.
    for (const std::string& text : {std::string(), std::string("garbage"), head + Error("cut", "c.cpp", "1"),
                                    head + "</ErrorReport>",
                                    std::string("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>")}) {
        EXPECT_FALSE(fc::LastFailure(Write("bad.xml", text))) << text;
    }
    EXPECT_FALSE(fc::LastFailure(fs::path(std::getenv("TMPDIR")) / "missing.xml"));
}

TEST(FaultCourierDialog, NamesTheProgramTheFailureAndWhereTheReportWent) {
    const auto application = Application();
    const fs::path filed = "/home/user/.local/share/vorlix/FaultCourier/Skyferry/ErrorReport-20261214T101500Z.xml";
    const auto dialog = fc::MakeFiledDialog("Skyferry", fc::Failure_t{"Slot 20 is out of range", "VY_Main.cpp:42"}, filed);
    EXPECT_EQ(dialog->windowTitle(), "FaultCourier");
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
    EXPECT_EQ(dialog->findChild<QLineEdit*>("filedAs"), nullptr);
}

// A message of one 1,200-character word and a long path: the dialog keeps
// to the screen, its OK button on it, and the message is whole.
TEST(FaultCourierDialog, StaysOnTheScreenWhateverItsTexts) {
    const auto application = Application();
    const std::string word(1200, 'w');
    const fs::path path = "/home/user/" + std::string(300, 'p') + "/ErrorReport.xml";
    const fc::Failure_t failure{word, "VY_Main.cpp:42"};
    const std::unique_ptr<QDialog> dialogs[] = {
        fc::MakeFiledDialog("Skyferry", failure, path),
        fc::MakeUnfiledDialog("Skyferry", failure, "cannot write " + path.string(), path)};
    for (const std::unique_ptr<QDialog>& dialog : dialogs) {
        dialog->show();
        QApplication::processEvents();
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_LE(dialog->frameGeometry().width(), screen.width());
        const QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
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
    const Case_t cases[] = {{":0", nullptr, nullptr, true},      {nullptr, "wayland-0", nullptr, true},
                            {nullptr, nullptr, nullptr, false},  {"", "", nullptr, false},
                            {":0", nullptr, "offscreen", false}, {":0", nullptr, "minimal", false},
                            {":0", nullptr, "xcb", true}};
    for (const Case_t& c : cases) {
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
