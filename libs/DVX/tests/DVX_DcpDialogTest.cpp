// The programmer's dialog forms of send and receive, through the real
// transfer dialog on the offscreen platform, over a NAND card in the
// simulated programmer: the user confirms the completed transfer.

#include "AFX_GetDlgItem.h"
#include "DVX_DataCardProgrammer.h"
#include "DVX_Exception.h"
#include "DVX_StorageSamples.h"
#include "TUI_TestApplication.h"
#include "USB_NandFixture.h"
#include "WDB_Database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace nandtest;

// Presses the progress dialog's button once it reads "OK", or any button
// when told to abort; remembers the dialog's title and first line.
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
            const bool progress = dialog->findChild<QWidget*>() != nullptr && HasLine(dialog);
            if (progress) {
                title = dialog->windowTitle();
                firstLine = QString::fromStdWString(afx::GetWindowText(afx::GetDlgItem(dialog, 5881)));
            }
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

class DcpDialogTest : public NandCardTest {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override { Create("--chip 98:73"); }

    dvx::DataCardProgrammer_t programmer{L"USB Data Card Programmer", kPath};
};

TEST_F(DcpDialogTest, SendAndReceiveThroughTheDialog) {
    wdb::Database_t source(L"WPT", 10);
    dvx::test::Fill(source, false);
    {
        User_t user(false);
        programmer.Send(source, {1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
    }
    User_t user(false);
    const std::unique_ptr<wdb::Database_t> received(programmer.Receive({1, 3, 4}));
    EXPECT_EQ(dvx::test::Counts(*received), "3/1/1");
}

TEST_F(DcpDialogTest, AFailedReceiveIsIncomplete) {
    User_t user(true);
    EXPECT_THROW(programmer.Receive({4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.title.toStdString(), "Receiving From...");
    EXPECT_EQ(user.firstLine.toStdString(), "USB Data Card Programmer");
}

}  // namespace
