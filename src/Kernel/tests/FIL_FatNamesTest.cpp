// The names of the FAT volume: short names with their tails, long-name
// slots in UTF-16 with the checksum, reserved and forbidden names, lookups
// without regard to case, removal and renaming of named entries.
#include <regex>

#include "FIL_TestFat.h"

namespace {

using fattest::FatTest;
using fattest::Image;
using fattest::WriteFile;

uint8_t g_data[64];

// The long name that the slots in front of dir[at] spell, and their count;
// every slot must carry the short entry's checksum.
std::u16string LongNameBefore(const std::vector<std::array<uint8_t, 32>>& dir, int at, int* slots) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++)
        sum = static_cast<uint8_t>((((sum & 1) << 7) | ((sum & 0xFE) >> 1)) + dir[at][i]);
    std::u16string name;
    *slots = 0;
    for (int i = at - 1; i >= 0 && dir[i][11] == 0x0F; i--) {
        EXPECT_EQ(dir[i][13], sum) << "checksum of slot " << *slots;
        EXPECT_EQ(dir[i][0] & 0x3F, *slots + 1) << "ordinal";
        name += fattest::SlotChars(dir[i]);
        ++*slots;
        if (dir[i][0] & 0x40)
            break;
    }
    return name.substr(0, name.find(u'\0'));
}

TEST_F(FatTest, NamesGetShortEntriesAndLongNameSlots) {
    FormatAndMount();
    struct Case {
        const char* name;
        const char* short11;
        int slots;
        std::u16string long_name;
    };
    const Case cases[] = {
        {"README.TXT", "README  TXT", 0, u""},
        {"readme", "README     ", 1, u"readme"},
        {"KSEA-KPDX.fpl", "KSEA-K~1FPL", 1, u"KSEA-KPDX.fpl"},
        {"KSEA-KPDY.fpl", "KSEA-K~2FPL", 1, u"KSEA-KPDY.fpl"},
        {"a+b.txt", "A_B~1   TXT", 1, u"a+b.txt"},
        {"flight plan.fpl", "FLIGHT~1FPL", 2, u"flight plan.fpl"},
        {"console.txt", "CONSOLE TXT", 1, u"console.txt"},
        {"Z\xC3\xBCrich.fpl", "Z_RICH~1FPL", 1, u"Z\u00FCrich.fpl"},
        {"plan \xF0\x9F\x9B\xA9.fpl", "PLAN__~1FPL", 1, u"plan \U0001F6E9.fpl"},
        {".hidden", "HIDDEN~1   ", 1, u".hidden"},
    };
    Run([&cases] {
        for (const Case& c : cases)
            EXPECT_EQ(WriteFile(std::string("/mnt/card0/") + c.name, g_data, 1), 1) << c.name;
        FIL_dcache_prune(FIL_MAX_DENTRIES);  // each name is looked up on the volume
        static char path[96];  // the task's own memory
        for (const Case& c : cases) {
            snprintf(path, sizeof path, "/mnt/card0/%s", c.name);
            int32_t fd = FIL_vfs_open(path, filtest::kRead, 0);
            EXPECT_TRUE(filtest::IsHandle(fd)) << c.name;
            FIL_vfs_close(fd);
            EXPECT_EQ(FIL_vfs_open(path, filtest::kCreate | FIL_OPEN_EXCL, 0), ERR_EXIST) << c.name;
        }
    });
    Sync();
    Image img = ReadImage();
    const auto root = img.Root();
    for (const Case& c : cases) {
        const int at = Image::Find(root, c.short11);
        ASSERT_GE(at, 0) << c.name;
        int slots = 0;
        EXPECT_EQ(LongNameBefore(root, at, &slots), c.long_name) << c.name;
        EXPECT_EQ(slots, c.slots) << c.name;
    }
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    for (const Case& c : cases) {
        if (c.long_name.find(u"\U0001F6E9") != std::u16string::npos)
            continue;  // mtools keeps one UTF-16 unit per character
        fattest::ToolRun type = fattest::Mtype(work_->Image(), std::string("/") + c.name);
        EXPECT_EQ(type.status, 0) << c.name << ": " << type.out;
    }
    Run([] {
        std::vector<std::string> names = filtest::List("/mnt/card0", 1024);
        names.resize(std::min<size_t>(names.size(), 4));
        EXPECT_EQ(names, (std::vector<std::string>{".", "..", "README.TXT", "readme"}));
    });
}

// A lookup turns a long name into UTF-8 only when its length can match: the
// length it reckons is the length the text takes, for characters of one to
// four bytes and for surrogates without their partner (foreign volumes).
TEST(FatNameText, TheLengthReckonedIsTheLengthOfTheText) {
    const std::u16string cases[] = {
        u"plan.fpl", u"Z\u00FCrich", u"\u20AC 5", u"plan \U0001F6E9.fpl",
        std::u16string{0xD83D},              // a first half at the end
        std::u16string{u'a', 0xDE00, u'b'},  // a second half alone
        std::u16string{0xD83D, u'x'},        // a first half before no second
        std::u16string{0xDE00, 0xD83D},      // the halves the wrong way round
        std::u16string(300, u'a'),           // longer than a name
    };
    for (const std::u16string& text : cases) {
        std::vector<uint16_t> units(text.begin(), text.end());
        char out[FIL_FAT_UTF8_MAX];
        const uint32_t n = static_cast<uint32_t>(units.size());
        EXPECT_EQ(vfat_utf16_utf8_len(units.data(), n), vfat_utf16_to_utf8(units.data(), n, out)) << n << " units";
    }
}

// Nine tails of one base are taken; the tenth name gets two base
// characters, four hexadecimal digits, a tilde and a digit, the same ones
// in every directory, so that the same folder always gives the same card.
TEST_F(FatTest, ATenthNameOfOneBaseGetsAHexadecimalTail) {
    FormatAndMount();
    Run([] {
        for (const char* dir : {"/mnt/card0/ONE", "/mnt/card0/TWO"}) {
            ASSERT_EQ(FIL_vfs_mkdir(dir, 0x744), ERR_NO_ERR);
            for (char c = '0'; c <= '9'; c++)
                ASSERT_EQ(WriteFile(std::string(dir) + "/flight-plan" + c + ".fpl", g_data, 1), 1) << c;
        }
    });
    Sync();
    Image img = ReadImage();
    std::vector<std::string> tenth;
    for (const char* name : {"ONE        ", "TWO        "}) {
        const int at = Image::Find(img.Root(), name);
        ASSERT_GE(at, 0);
        const auto dir = img.Dir(Image::Start(img.Root()[at]));
        for (char d = '1'; d <= '9'; d++)
            EXPECT_GE(Image::Find(dir, std::string("FLIGHT~") + d + "FPL"), 0) << d;
        for (const auto& e : dir) {
            const std::string s = Image::ShortName(e);
            if (e[11] != 0x0F && e[0] != 0 && s.rfind("FLIGHT~", 0) != 0 && s[0] != '.')
                tenth.push_back(s);
        }
    }
    ASSERT_EQ(tenth.size(), 2u);
    EXPECT_TRUE(std::regex_match(tenth[0], std::regex("FL[0-9A-F]{4}~[1-8]FPL"))) << tenth[0];
    EXPECT_EQ(tenth[0], tenth[1]);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_F(FatTest, ReservedAndForbiddenNamesAreRefused) {
    FormatAndMount();
    Run([] {
        for (const char* name : {"con", "CON.txt", "lpt1.fpl", "Aux.dat", "com9"})
            EXPECT_EQ(WriteFile(std::string("/mnt/card0/") + name, g_data, 1), ERR_INVAL) << name;
        for (const char* name : {"a*b", "what?.fpl", "x<y", "a|b", "q\"t", "c:d", "back\\slash", "tab\tname",
                                 "bad\xFF.txt", "half\xC3.txt"})
            EXPECT_EQ(WriteFile(std::string("/mnt/card0/") + name, g_data, 1), ERR_INVAL) << name;
        EXPECT_EQ(WriteFile("/mnt/card0/console.txt", g_data, 1), 1);
        EXPECT_EQ(WriteFile("/mnt/card0/com10", g_data, 1), 1);
        EXPECT_EQ(filtest::List("/mnt/card0", 1024), (std::vector<std::string>{".", "..", "console.txt", "com10"}));
    });
    ExpectAsserts(5 + 8 * 2 + 2);  // each refused create; forbidden characters also fail the slots
}

TEST(FatNameEntries, ANameOf255CharactersNeedsTwentySlotsAndOneMoreIsRefused) {
    const std::string a255(255, 'a');
    const std::string a256(256, 'a');
    EXPECT_EQ(vfat_entries_needed(a255.data(), 255), 21);
    EXPECT_EQ(vfat_entries_needed(a256.data(), 256), ERR_INVAL);
    EXPECT_EQ(vfat_entries_needed("README.TXT", 10), 1);
    EXPECT_EQ(vfat_entries_needed("readme.txt", 10), 2);
    EXPECT_EQ(vfat_entries_needed("thirteen char", 13), 2);
    EXPECT_EQ(vfat_entries_needed("fourteen chars", 14), 3);
    EXPECT_EQ(vfat_entries_needed("name. . ", 8), 2) << "trailing dots and spaces do not count";
    EXPECT_EQ(vfat_entries_needed(" . ", 3), ERR_INVAL);
    EXPECT_EQ(vfat_entries_needed("nul.txt", 7), ERR_INVAL);
    // 128 characters of 2 bytes each are 256 bytes but 128 UTF-16 units.
    std::string wide;
    for (int i = 0; i < 128; i++)
        wide += "\xC3\xA9";
    EXPECT_EQ(vfat_entries_needed(wide.data(), static_cast<uint32_t>(wide.size())), 1 + 10);
}

TEST_F(FatTest, LookupsIgnoreCaseAndTrailingDotsAndSpaces) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/README.TXT", g_data, 3), 3);
        ASSERT_EQ(WriteFile("/mnt/card0/notes.txt", g_data, 4), 4);
        FIL_dcache_prune(FIL_MAX_DENTRIES);  // the names come from the volume
        for (const char* name : {"/mnt/card0/readme.txt", "/mnt/card0/ReadMe.Txt", "/mnt/card0/README.TXT.",
                                 "/mnt/card0/README.TXT "}) {
            int32_t fd = FIL_vfs_open(name, filtest::kRead, 0);
            EXPECT_TRUE(filtest::IsHandle(fd)) << name;
            EXPECT_EQ(FIL_vfs_size(fd), 3) << name;
            FIL_vfs_close(fd);
        }
        int32_t fd = FIL_vfs_open("/mnt/card0/NOTES.TXT", filtest::kRead, 0);
        EXPECT_EQ(FIL_vfs_size(fd), 4);
        FIL_vfs_close(fd);
        EXPECT_EQ(FIL_vfs_open("/mnt/card0/readme.txt", filtest::kCreate | FIL_OPEN_EXCL, 0), ERR_EXIST);
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/card0/Notes.Txt", 0x744), ERR_EXIST);
    });
}

TEST_F(FatTest, DeletingANameMarksItsSlotsAndItsShortEntry) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/flight plan.fpl", g_data, 10), 10);
        ASSERT_EQ(WriteFile("/mnt/card0/KEEP.FPL", g_data, 10), 10);
        EXPECT_EQ(FIL_vfs_delete("/mnt/card0/FLIGHT PLAN.FPL"), ERR_NO_ERR);
        EXPECT_EQ(filtest::List("/mnt/card0"), (std::vector<std::string>{".", "..", "KEEP.FPL"}));
    });
    Sync();
    Image img = ReadImage();
    const auto root = img.Root();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(root[i][0], 0xE5) << i;
        if (i < 2) {
            EXPECT_EQ(root[i][11], 0) << "a deleted slot is no slot any more";
        }
    }
    EXPECT_EQ(Image::ShortName(root[3]), "KEEP    FPL");
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_NE(fsck.out.find("1 files, 1/4089 clusters"), std::string::npos) << fsck.out;
}

// The entries a deleted name leaves are the first a new name of as many
// entries takes, before those behind the last name in use.
TEST_F(FatTest, ANewNameTakesTheEntriesADeletedNameLeft) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/flight plan.fpl", g_data, 10), 10);
        ASSERT_EQ(WriteFile("/mnt/card0/KEEP.FPL", g_data, 10), 10);
        ASSERT_EQ(WriteFile("/mnt/card0/more plans.fpl", g_data, 10), 10);
        EXPECT_EQ(FIL_vfs_delete("/mnt/card0/flight plan.fpl"), ERR_NO_ERR);
        ASSERT_EQ(WriteFile("/mnt/card0/other plan.fpl", g_data, 10), 10);
    });
    Sync();
    Image img = ReadImage();
    const auto root = img.Root();
    EXPECT_EQ(Image::ShortName(root[2]), "OTHERP~1FPL");
    EXPECT_EQ(Image::ShortName(root[3]), "KEEP    FPL");
    EXPECT_EQ(Image::ShortName(root[6]), "MOREPL~1FPL");
    EXPECT_EQ(root[7][0], 0) << "nothing went behind the last name";
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_F(FatTest, RenamingGivesTheFileItsNewNamesAndKeepsItsData) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/A.TXT", g_data, 20), 20);
        ASSERT_EQ(WriteFile("/mnt/card0/victim.txt", g_data, 30), 30);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/A.TXT", "/mnt/card0/a much longer name.txt"), ERR_NO_ERR);
        static uint8_t back[64];
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/a much longer name.txt", back, sizeof back).size(), 20u);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/a much longer name.txt", "/mnt/card0/victim.txt"), ERR_NO_ERR);
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/VICTIM.TXT", back, sizeof back).size(), 20u)
            << "the renamed file replaced the other one";
        EXPECT_EQ(filtest::List("/mnt/card0"), (std::vector<std::string>{".", "..", "victim.txt"}));
    });
    Sync();
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_NE(fsck.out.find("1 files, 1/4089 clusters"), std::string::npos) << fsck.out;
}

}  // namespace
