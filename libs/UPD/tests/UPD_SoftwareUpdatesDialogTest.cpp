// The software-updates dialog offscreen: what it offers (a change description
// too long to show cut), "No" leaving the update folder alone, "Yes" placing
// the downloaded installer, and a failed download ending the dialog without
// one.
#include "UPD_SoftwareUpdatesDialog.h"
#include "UPD_Updates.h"
#include "UPD_TestServer.h"

#include "AFX_GetDlgItem.h"
#include "GLO_String.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

using updtest::Server;

// An offer with one file, as the dialog's constructor requires. The description mixes a bare line
// feed with a carriage return and line feed pair, so the dialog's conversion meets both. The size
// is in KiB.
upd::UpdateInfo_t Offer(const std::string& path, std::uint32_t sizeKiB) {
    upd::UpdateInfo_t info;
    info.productName = L"Skyferry";
    upd::UpdateFile_t file;
    file.version = {3, 1, 4, 15};
    file.changeDescription = L"Faster.\nSafer.\r\nDone.";
    file.size = sizeKiB;
    file.location = glo::NarrowToWide(Server().Url(path), glo::Utf8CodePage, true);
    file.buildType = L"Release";
    info.files.push_back(file);
    return info;
}

// Runs the dialog with the action played once it shows; message boxes are
// answered with OK and kept.
int RunModal(upd::SoftwareUpdatesDialog_t& dialog, const std::function<void()>& action,
             std::vector<std::wstring>* messages = nullptr) {
    // The reader must exist before the dialog runs, as it answers message boxes that would
    // otherwise wait for a user.
    tui::test::MessageReader_t reader;
    // DoModal blocks until the dialog ends, so the action is queued first and runs inside the
    // dialog's own event loop.
    QTimer::singleShot(1, action);
    const int result = dialog.DoModal();
    if (messages != nullptr) {
        *messages = reader.GetTexts();
    }
    return result;
}

// The id must be that of a button: the cast gives null for another kind of control, and the result
// is used unchecked.
void Click(upd::SoftwareUpdatesDialog_t& dialog, std::uint32_t id) {
    qobject_cast<QAbstractButton*>(afx::GetDlgItem(dialog, id))->click();
}

class SoftwareUpdatesDialog : public ::testing::Test {
protected:
    void SetUp() override {
        tui::test::EnsureApplication();
        // The first call starts the simulator and writes its address to the settings, which must
        // happen before the program reads them, once per process.
        Server();
        // Removes an installer left by an earlier test, so that a file found later comes from the
        // test itself.
        upd::DeleteDownloadedUpdate();
    }
    static fs::path Installer() { return glo::WideToNarrow(upd::GetInstallerPath(), glo::Utf8CodePage); }
};

TEST(UpdateChanges, EachBareLineFeedGainsOneCarriageReturn) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"one\ntwo", L"one\r\ntwo"},
        {L"one\r\ntwo", L"one\r\ntwo"},
        {L"\n\n", L"\r\n\r\n"},
        {L"plain", L"plain"},
    };
    // The second case guards against doubling a carriage return that is already there; the third
    // has a line feed with nothing before it and one that follows another.
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(upd::ToCrLf(text), shown);
    }
}

TEST_F(SoftwareUpdatesDialog, OffersTheUpdateAndNoLeavesTheUpdateFolderAlone) {
    // Stands in for an installer kept from an earlier run; its content is compared at the end to
    // show that declining neither replaced nor removed it.
    std::ofstream(Installer()) << "earlier";
    upd::SoftwareUpdatesDialog_t dialog(Offer("/files/installer", 1536));
    std::wstring offer;
    std::wstring question;
    std::wstring changes;
    std::wstring title;
    // The texts are read while the dialog is up, and Cancel is clicked last because it ends the
    // dialog.
    const int result = RunModal(dialog, [&] {
        title = afx::GetWindowText(dialog.GetWindow());
        offer = afx::GetWindowText(afx::GetDlgItem(dialog, upd::SoftwareUpdatesDialog_t::IdcOffer));
        question = afx::GetWindowText(afx::GetDlgItem(dialog, upd::SoftwareUpdatesDialog_t::IdcQuestion));
        changes = afx::GetWindowText(afx::GetDlgItem(dialog, upd::SoftwareUpdatesDialog_t::IdcChanges));
        Click(dialog, afx::IdCancel);
    });
    EXPECT_EQ(result, afx::IdCancel);
    EXPECT_EQ(title, L"Software Update Available");
    EXPECT_EQ(offer, L"The Skyferry version 3.1.4.15 update is available for download.  Its file size is " +
                         win::FormatByteSize(1572864) + L" and is estimated to take " +
                         upd::EstimateDownloadTime(1536) + L" to download on a 56k modem.");
    EXPECT_EQ(question, L"Would you like to update Skyferry to version 3.1.4.15?");
    // One line break each (a doubled carriage return would show an empty line).
    EXPECT_EQ(changes, L"Faster.\nSafer.\nDone.");
    EXPECT_FALSE(dialog.IsDownloaded());
    std::ifstream in(Installer());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "earlier");
}

TEST_F(SoftwareUpdatesDialog, AChangeDescriptionTooLongToShowIsCutAndSaysSo) {
    const std::wstring cut = L"\n\n(The description of the changes is longer than can be shown here; the rest was "
                             L"left out.)";
    // One line of the length shown whole, and one of 100,000 characters
    // (laid out whole, such a line held the program for seconds).
    const std::pair<std::size_t, bool> cases[] = {{upd::MaxShownChanges, false}, {100000, true}};
    for (const auto& [length, isCut] : cases) {
        upd::UpdateInfo_t info = Offer("/files/installer", 1);
        // A single line without line feeds, so the conversion of line ends leaves it alone and the
        // shown text can be compared directly.
        const std::wstring description(length, L'x');
        info.files[0].changeDescription = description;
        upd::SoftwareUpdatesDialog_t dialog(info);
        std::wstring changes;
        RunModal(dialog, [&] {
            changes = afx::GetWindowText(afx::GetDlgItem(dialog, upd::SoftwareUpdatesDialog_t::IdcChanges));
            Click(dialog, afx::IdCancel);
        });
        // (Compared whole, but not printed whole.)
        EXPECT_TRUE(changes == (isCut ? description.substr(0, upd::MaxShownChanges) + cut : description))
            << changes.size() << " characters shown of " << length;
    }
}

// Accepting ends the dialog with OK whether or not the download worked. The two cases therefore
// differ in IsDownloaded, in the file on disk and in the one message the user gets for the 404.
TEST_F(SoftwareUpdatesDialog, YesPlacesTheDownloadedInstallerAndAFailedDownloadNone) {
    Server().PutFile("installer", std::string(5000, 'i'));
    Server().SetControl(R"({"files": {"/files/missing": {"status": 404}}})");
    struct Case_t {
        const char* path;
        bool downloaded;
        std::size_t messages;
    } const cases[] = {{"/files/installer", true, 0}, {"/files/missing", false, 1}};
    for (const Case_t& c : cases) {
        // Without this the installer placed by the first case would still be there when the second
        // expects none.
        upd::DeleteDownloadedUpdate();
        // The offered size is in whole KiB, so the 5000 byte file is offered as 5 KiB, which is
        // 5120 bytes.
        upd::SoftwareUpdatesDialog_t dialog(Offer(c.path, 5));
        std::vector<std::wstring> messages;
        EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, afx::IdOk); }, &messages), afx::IdOk);
        EXPECT_EQ(dialog.IsDownloaded(), c.downloaded) << c.path;
        EXPECT_EQ(fs::exists(Installer()), c.downloaded);
        EXPECT_EQ(messages.size(), c.messages);
        if (c.downloaded) {
            EXPECT_EQ(fs::file_size(Installer()), 5000U);
            // The installer is started as a program, so its owner needs the execute right; group
            // and others get no rights at all (0700).
            EXPECT_EQ(fs::status(Installer()).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
    // The simulator is shared by the tests of this process, so the 404 rule must not outlive this
    // one.
    Server().SetControl("{}");
}

}  // namespace
