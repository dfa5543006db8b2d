// The left-over update installer: removed at start-up from a folder that is
// the user's own, never from one that is not.
#include "UPD_Updates.h"

#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DownloadedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(m_folder);
    }
    void TearDown() override {
        if (fs::is_symlink(m_folder)) {
            fs::remove(m_folder);
        }
        fs::remove_all(m_folder);
    }
    void PutInstaller() const {
        std::ofstream(m_installer) << "installer";
        fs::permissions(m_installer, fs::perms::owner_read);
    }

    // In the program's own work folder on disk, which no other user can reach.
    const fs::path m_folder = fs::path(win::GetProgramWorkFolder()) / "Vorlix Software Updates";
    const fs::path m_installer = m_folder / win::ApplicationInfo_t::Get().GetProductName();
};

TEST_F(DownloadedUpdate, TheFolderIsMadePrivateAndTheInstallerNamedByTheProduct) {
    EXPECT_EQ(fs::path(upd::GetDownloadedUpdatePath()), m_installer);
    struct stat info {};
    ASSERT_EQ(::stat(m_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DownloadedUpdate, ARightLessInstallerIsDeletedAndNothingElse) {
    // Nothing there: nothing happens, and the folder is made.
    upd::DeleteDownloadedUpdate();
    EXPECT_TRUE(fs::is_directory(m_folder));
    PutInstaller();
    std::ofstream(m_folder / "other") << "kept";
    upd::DeleteDownloadedUpdate();
    EXPECT_FALSE(fs::exists(m_installer));
    EXPECT_TRUE(fs::exists(m_folder / "other"));
}

TEST_F(DownloadedUpdate, AFolderThatIsNotTheUsersOwnIsLeftAlone) {
    // A link planted in the folder's place.
    const fs::path elsewhere = fs::path(win::GetTempFolder()) / "planted";
    fs::create_directories(elsewhere);
    const fs::path planted = elsewhere / m_installer.filename();
    std::ofstream(planted) << "someone else's";
    fs::create_directory_symlink(elsewhere, m_folder);
    EXPECT_NO_THROW(upd::DeleteDownloadedUpdate());
    EXPECT_TRUE(fs::exists(planted));
    EXPECT_THROW(upd::GetUpdateFolder(), win::Error_t);
    fs::remove(m_folder);

    // Another user's folder (only root can make one here).
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    fs::create_directory(m_folder);
    PutInstaller();
    ASSERT_EQ(::chown(m_folder.c_str(), 4242, 4242), 0);
    EXPECT_NO_THROW(upd::DeleteDownloadedUpdate());
    EXPECT_TRUE(fs::exists(m_installer));
    fs::remove_all(elsewhere);
}

}  // namespace
