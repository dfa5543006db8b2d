// The drive's dialog forms of send and receive, through the real transfer
// dialog on the offscreen platform: the user confirms the completed transfer
// with its button.

#include "AFX_GetDlgItem.h"
#include "DVX_Exception.h"
#include "DVX_FolderDrive.h"
#include "DVX_RemovableMedia.h"
#include "DVX_StorageSamples.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Presses the progress dialog's button once it reads "OK" (the transfer has
// finished), or every button that shows when told to abort; remembers the
// progress dialog's title and first line.
class User_t {
public:
    explicit User_t(bool abort) : m_abort(abort) {
        QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
        m_look.start(5);
    }

    QString title;
    QString firstLine;

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            const bool progress = HasLine(dialog);
            if (progress) {
                title = dialog->windowTitle();
                firstLine = QString::fromStdWString(afx::GetWindowText(afx::GetDlgItem(dialog, 5881)));
            }
            // A message box on the way is answered as well when aborting.
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                if (button->isVisible() && (m_abort || (progress && button->text() == "OK"))) {
                    button->click();
                    return;
                }
            }
        }
    }

    static bool HasLine(const QWidget* dialog) {
        for (const QWidget* child : dialog->findChildren<QWidget*>()) {
            if (afx::GetControlId(child) == 5881) {
                return true;
            }
        }
        return false;
    }

    QTimer m_look;
    bool m_abort;
};

class RemovableMediaDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    dvx::test::FolderDrive_t drive{std::uint64_t{1} << 30};
    dvx::RemovableMedia_t card{L'E', L"Card"};
};

TEST_F(RemovableMediaDialog, SendAndReceiveThroughTheDialog) {
    wdb::Database_t source(L"WPT", 10);
    dvx::test::Fill(source, false);
    {
        User_t user(false);
        card.Send(source, {1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
        // The completion empties the first line that named the reader.
        EXPECT_EQ(user.firstLine.toStdString(), "");
    }
    EXPECT_TRUE(fs::exists(drive.Root() / "vorlix" / "GPX" / "userdata.gpx"));
    User_t user(false);
    const std::unique_ptr<wdb::Database_t> received(card.Receive({1, 3, 4}));
    EXPECT_EQ(dvx::test::Counts(*received), "3/1/1");
}

TEST_F(RemovableMediaDialog, AnAbortedTransferIsIncomplete) {
    User_t user(true);
    EXPECT_THROW(card.Receive({4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.title.toStdString(), "Receiving From...");
    EXPECT_EQ(user.firstLine.toStdString(), "Storage Card Reader");
}

}  // namespace
