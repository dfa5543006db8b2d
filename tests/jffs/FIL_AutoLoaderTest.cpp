// The system-file update from the FAT card at /mnt/card0 onto the flash at
// /mnt/sys_nand0: nothing without "ldr_SYS" or "ldr_bb/bb.bin", the listed
// files copied (the CRC trailers made by python3-crcmod), and a file
// whose CRC does not match stopping the update.
#include <unistd.h>

#include <filesystem>

#include "FIL_elf.h"
#include "HWM_card.h"
#include "JFFS_VfsSupport.h"

namespace {

using namespace jffsvfs;
using jffstest::Pattern;

// The bytes with the trailer the update checks, made by the tool.
std::string WithCrc(const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp");
    std::string in = dir + "/omb_crc_XXXXXX";
    const int fd = mkstemp(in.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const std::string out = in + ".crc";
    const std::string cmd = std::string(PYTHON3) + " '" + CRC_TRAILER + "' '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<uint8_t> got = hwmtest::ReadFile(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return std::string(got.begin(), got.end());
}

class AutoLoader : public JffsVfsTest {
protected:
    uint32_t CardImageSize() const override { return 4u << 20; }

    void SetUp() override {
        JffsVfsTest::SetUp();
        MountNand();
        MountCard();
    }
    // Puts files on the card (paths below /mnt/card0), their folders made.
    void Card(const std::map<std::string, std::string>& files) {
        ASSERT_TRUE(Run([&] {
            for (const auto& [path, bytes] : files) {
                std::string dir = "/mnt/card0";
                const std::string rel = path.substr(1);
                for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
                    FIL_vfs_mkdir(KPath("/mnt/card0/" + rel.substr(0, at)), 0x755);
                EXPECT_EQ(WriteAt("/mnt/card0" + path, 0, bytes), static_cast<int32_t>(bytes.size())) << path;
            }
        }));
    }
    void Update() {
        printed_.clear();
        HWM_con_set_hook(&Printed);
        ASSERT_TRUE(Run([] { FIL_auto_loader(); }));
        HWM_con_set_hook(nullptr);
    }
    // The update's last line on the console.
    static std::string Verdict() { return printed_.empty() ? "" : printed_.back(); }
    // Whether a line the update printed begins and ends so.
    static bool WasPrinted(const std::string& start, const std::string& end = "") {
        return std::any_of(printed_.begin(), printed_.end(),
                           [&](const std::string& line) { return line.starts_with(start) && line.ends_with(end); });
    }
    Tree Flash() {
        Tree t;
        EXPECT_TRUE(Run([&] { t = View(); }));
        return t;
    }

    // What the update printed, line by line.
    static inline std::vector<std::string> printed_;

private:
    static void Printed(const char* text) { printed_.emplace_back(text); }
};

TEST_F(AutoLoader, NothingHappensWithoutTheSystemFolderOrTheBootBlockFile) {
    Card({{"/ldr_sys_not/sys_prog01.exe", WithCrc("x")}, {"/ldr_bb/other.bin", "y"}});
    const uint32_t writes = HWM_nand_sim_write_ops();
    Update();
    EXPECT_EQ(HWM_nand_sim_write_ops(), writes);
    EXPECT_TRUE(Flash().empty());
}

TEST_F(AutoLoader, TheListedFilesThatArePresentAreCopied) {
    const std::string program = WithCrc(Pattern(70000, 1));
    const std::string registry = Pattern(900, 2);
    Card({{"/ldr_SYS/sys_prog01.exe", program},
          {"/ldr_SYS/system.reg", registry},
          {"/ldr_SYS/not_listed.txt", "not listed"}});
    Update();
    const Tree expected = {{"/lib", {true, ""}},
                           {"/resources", {true, ""}},
                           {"/sys_prog01.exe", {false, program}},
                           {"/system.reg", {false, registry}}};
    EXPECT_TRUE(Flash() == expected) << jffstest::Describe(Flash());
    EXPECT_EQ(Verdict(), "UPDATE SUCCESS!\n");
    Reboot();
    EXPECT_TRUE(Flash() == expected) << "synced: " << jffstest::Describe(Flash());
    const jffstest::ReaderRun py = jffstest::PythonReader(work_->Nand());
    EXPECT_TRUE(py.tree == expected) << py.out;
}

// A listed file of the card that cannot be written to the flash (its
// folder is a file there) fails the update, as a failed copy does; the
// other files are still copied.
TEST_F(AutoLoader, ADestinationThatCannotBeOpenedFailsTheUpdate) {
    const std::string program = WithCrc(Pattern(3000, 6));
    const std::string library = WithCrc(Pattern(2000, 7));
    ASSERT_TRUE(Run([&] { EXPECT_EQ(WriteAt(std::string(kMnt) + "/lib", 0, "a file where the folder goes"), 28); }));
    Card({{"/ldr_SYS/sys_prog02.exe", program}, {"/ldr_SYS/lib/sys_ui.dll", library}});
    Update();
    EXPECT_EQ(Verdict(), "UPDATE FAILED!!!! CARD COULD BE BAD.\n");
    EXPECT_TRUE(WasPrinted("Error -", " Updating System File /mnt/sys_nand0/lib/sys_ui.dll!!!\n"))
        << testing::PrintToString(printed_);
    const Tree expected = {{"/lib", {false, "a file where the folder goes"}},
                           {"/resources", {true, ""}},
                           {"/sys_prog02.exe", {false, program}}};
    EXPECT_TRUE(Flash() == expected) << jffstest::Describe(Flash());
    ExpectAsserts(0);
}

// Copies that never reach the flash did not succeed either.
TEST_F(AutoLoader, AFailedSyncFailsTheUpdate) {
    Card({{"/ldr_SYS/system.reg", Pattern(900, 8)}});
    FIL_vfs_set_sync_hook([](int32_t) -> int32_t { return ERR_IO; });
    Update();
    FIL_vfs_set_sync_hook(nullptr);
    EXPECT_TRUE(WasPrinted(".")) << "the copy itself succeeded";
    EXPECT_EQ(Verdict(), "UPDATE FAILED!!!! CARD COULD BE BAD.\n");
}

TEST_F(AutoLoader, TheBootBlockFileAloneStartsAnUpdateWithNothingToCopy) {
    Card({{"/ldr_bb/bb.bin", "boot block"}});
    Update();
    const Tree expected = {{"/lib", {true, ""}}, {"/resources", {true, ""}}};
    EXPECT_TRUE(Flash() == expected) << jffstest::Describe(Flash());
}

TEST_F(AutoLoader, AFileWhoseCrcDoesNotMatchStopsTheUpdate) {
    const std::string kernel = WithCrc(Pattern(5000, 3));
    std::string navdata = WithCrc(Pattern(40000, 4));
    navdata[20000] ^= 0x10;
    Card({{"/ldr_SYS/sys_kernel.bin", kernel},
          {"/ldr_SYS/navdata.bin", navdata},
          {"/ldr_SYS/sys_prog01.exe", WithCrc(Pattern(3000, 5))}});
    ASSERT_EQ(FIL_auto_list[0].dst, std::string("/mnt/sys_nand0/sys_kernel.bin"));
    ASSERT_EQ(FIL_auto_list[1].dst, std::string("/mnt/sys_nand0/navdata.bin"));
    Update();
    // The damaged file leaves no destination, and nothing after it is
    // copied.
    const Tree expected = {{"/lib", {true, ""}}, {"/resources", {true, ""}}, {"/sys_kernel.bin", {false, kernel}}};
    EXPECT_TRUE(Flash() == expected) << jffstest::Describe(Flash());
    ExpectAsserts(1);
}

}  // namespace
