// Device description files on drives and in the user folder, the image
// record beside a map image, the unit's map image check and map file list,
// and the packet dump. Drives come from a mount table and sysfs of the test.

#include "DeviceFiles.h"
#include "SetupTestSupport.h"
#include "UnitMapActions.h"
#include "img/ImgTestImages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <filesystem>

#include <locale.h>

using namespace setuptest;
namespace fs = std::filesystem;

namespace {

// The sample description most tests share. The spaces around 3758, the lower-case "asr", the two
// update entries with one part number and the entry with "None" in its part number each feed a
// check below, so changing one changes what those tests prove. BaseMaps has no BaseName, so only
// PreProgrammedMaps gives a full map name, x.img.
const char DeviceXml[] =
    "<?xml version=\"1.0\"?>\n<Device>\n  <Model><PartNumber>006-B0001-00</PartNumber></Model>\n"
    "  <Id> 3758 </Id>\n"
    "  <MassStorageMode>\n"
    "    <DataType><Name>GPSData</Name></DataType>\n"
    "    <DataType><Name>asr</Name></DataType>\n"
    "    <UpdateFile><PartNumber>006-A1-00</PartNumber><FileName>first.img</FileName></UpdateFile>\n"
    "    <UpdateFile><PartNumber>006-A1-00</PartNumber><FileName>second.img</FileName></UpdateFile>\n"
    "    <UpdateFile><PartNumber>006-None-00</PartNumber><FileName>none.img</FileName></UpdateFile>\n"
    "  </MassStorageMode>\n"
    "  <PreProgrammedMaps><BaseName>x</BaseName><FileExtension>img</FileExtension></PreProgrammedMaps>\n"
    "  <BaseMaps><FileExtension>img</FileExtension></BaseMaps>\n"
    "</Device>\n";

// Three drives: a removable one with the unit's folder, a fixed disk holding
// a device file as well, and an empty removable one.
class DeviceDrives : public ::testing::Test {
protected:
    // Leaves the unit's drive without a device file. Tests add one through DeviceFileOnUnit, so
    // they can look at the drives before and after it appears.
    void SetUp() override {
        const std::string root = scratch.Path();
        // Each partition is a folder inside its disk, while the removable flag is written for the
        // disk alone. A lookup that starts from /dev/sdb1 therefore has to get to sdb to learn
        // that the drive is removable.
        for (const char* disk : {"sda", "sdb", "sdc"})
            fs::create_directories(root + "/sys/block/" + disk + "/" + disk + "1");
        WriteFile(root + "/sys/block/sda/removable", "0\n");
        WriteFile(root + "/sys/block/sdb/removable", "1\n");
        WriteFile(root + "/sys/block/sdc/removable", "1\n");
        for (const char* folder : {"/fixed/Vorlix", "/empty", "/unit/Vorlix", "/data"}) fs::create_directories(root + folder);
        // The unit's drive comes last in the mount table, behind the fixed disk and the empty
        // removable drive, so a search that stopped at the first mount, or at the first removable
        // one, would miss it.
        WriteFile(root + "/mounts", "/dev/sda1 " + root + "/fixed ext4 rw 0 0\n/dev/sdc1 " + root +
                                        "/empty vfat rw 0 0\n/dev/sdb1 " + root + "/unit vfat rw 0 0\n");
        WriteFile(root + "/fixed/Vorlix/VorlixDevice.xml", DeviceXml);
        facts->mountsFile = root + "/mounts";
        facts->sysfsRoot = root + "/sys";
        unit = root + "/unit/";
    }
    // Replaces the file of an earlier call, which lets one test go through several descriptions in
    // turn.
    void DeviceFileOnUnit(const std::string& text = DeviceXml) { WriteFile(unit + "Vorlix/VorlixDevice.xml", text); }
    // Makes the folders first, since SetUp creates only "/data", and returns the path for
    // comparison with the one the lookup finds.
    std::string UserDeviceFile(const std::string& text) {
        const std::string folder = scratch.Path() + "/data/VORLIX/Devices/Roamly PC";
        fs::create_directories(folder);
        WriteFile(folder + "/VorlixDevice.xml", text);
        return folder + "/VorlixDevice.xml";
    }

    ScratchFolder scratch;
    FactsScope facts;
    // Must stay below scratch: members are initialised in order of declaration, and this one needs
    // the folder's path.
    EnvironmentScope data{"XDG_DATA_HOME", scratch.Path() + "/data"};
    std::string unit;
};

TEST_F(DeviceDrives, OnlyRemovableDrivesWithTheFileCount) {
    // The fixed disk already holds a complete device file here, so a count of 0 shows that the
    // file alone is not enough.
    EXPECT_EQ(0, CDeviceFiles::CountDeviceFilesOnDrives());
    EXPECT_FALSE(CDeviceFiles::IsDeviceFileOnDrive());
    DeviceFileOnUnit();
    EXPECT_EQ(1, CDeviceFiles::CountDeviceFilesOnDrives());
    std::wstring folder, root, path, text;
    ASSERT_TRUE(CDeviceFiles::FindDeviceFolderOnDrives(folder));
    // Both the folder and the drive root come back with a final "/", so a file name can be
    // appended directly.
    EXPECT_EQ(W(unit + "Vorlix/"), folder);
    ASSERT_TRUE(CDeviceFiles::GetDeviceDriveRoot(root));
    EXPECT_EQ(W(unit), root);
    ASSERT_TRUE(CDeviceFiles::GetDeviceFilePathOnDrive(path));
    EXPECT_EQ(W(unit + "Vorlix/VorlixDevice.xml"), path);
    EXPECT_TRUE(CDeviceFiles::ReadDeviceFileOnDrive(text));
    std::int32_t id = 0;
    EXPECT_TRUE(CDeviceFiles::GetDeviceIdOnDrive(id));
    EXPECT_EQ(3758, id);
    EXPECT_TRUE(CDeviceFiles::HasAsrDataType());  // "asr": case ignored

    // On a drive the id is signed, so -12 is read as it stands. GPSData as the only data type does
    // not count as asr.
    DeviceFileOnUnit("<Device><Id>-12</Id><DataType><Name>GPSData</Name></DataType></Device>");
    EXPECT_TRUE(CDeviceFiles::GetDeviceIdOnDrive(id));
    EXPECT_EQ(-12, id);
    EXPECT_FALSE(CDeviceFiles::HasAsrDataType());
    // Digits followed by a letter are no id: 12 is not taken from "12a". The failed call also
    // resets id, which still held -12.
    DeviceFileOnUnit("<Device><Id>12a</Id></Device>");
    EXPECT_FALSE(CDeviceFiles::GetDeviceIdOnDrive(id));
    EXPECT_EQ(0, id);
}

TEST_F(DeviceDrives, UserFolderIdIsUnsignedAndTheLargestValueFails) {
    // Starts at 1 so that the 0 expected further down shows that a failed lookup clears the value.
    std::uint32_t id = 1;
    std::wstring path;
    EXPECT_FALSE(CDeviceFiles::IsDeviceFileInAppData());
    EXPECT_FALSE(CDeviceFiles::GetDeviceFilePathInAppData(path));
    EXPECT_FALSE(CDeviceFiles::GetDeviceIdInAppData(id));
    // 4294967295 is the largest 32-bit value and would fit the variable, yet it is refused. One
    // less, 4294967294, is accepted below, with spaces around it.
    const std::string file = UserDeviceFile("<Device><Id>4294967295</Id></Device>");
    EXPECT_TRUE(CDeviceFiles::IsDeviceFileInAppData());
    ASSERT_TRUE(CDeviceFiles::GetDeviceFilePathInAppData(path));
    EXPECT_EQ(W(file), path);
    EXPECT_FALSE(CDeviceFiles::GetDeviceIdInAppData(id));
    EXPECT_EQ(0u, id);
    UserDeviceFile("<Device><Id> 4294967294 </Id></Device>");
    EXPECT_TRUE(CDeviceFiles::GetDeviceIdInAppData(id));
    EXPECT_EQ(4294967294u, id);
    // A negative id fails here although the drive lookup accepts -12. Wrapped to 32 bits, -1 would
    // be 4294967295, the value refused above.
    UserDeviceFile("<Device><Id>-1</Id></Device>");
    EXPECT_FALSE(CDeviceFiles::GetDeviceIdInAppData(id));
}

TEST(DeviceFiles, UpdateLookupsTakeTheFirstMatchAndRefuseNone) {
    const std::wstring text = W(DeviceXml);
    std::wstring value;
    // The part number matches without regard to case. Two entries carry it, and the first in the
    // text wins, giving first.img.
    EXPECT_TRUE(CDeviceFiles::FindUpdateFileName(L"006-a1-00", text, value));
    EXPECT_EQ(L"first.img", value);
    // The reverse lookup goes by file name, again ignoring case, so it reaches the second entry
    // although the first has the same part number.
    EXPECT_TRUE(CDeviceFiles::FindUpdatePartNumber(text, L"SECOND.IMG", value));
    EXPECT_EQ(L"006-A1-00", value);
    // 006-None-00 does stand in the text with a file name, so its refusal is a rule and not a
    // failed search. On the first pass value still holds 006-A1-00 from the lookup above, which
    // shows that a refusal empties it.
    for (const wchar_t* key : {L"None", L"006-None-00", L""}) {
        EXPECT_FALSE(CDeviceFiles::FindUpdateFileName(key, text, value)) << key;
        EXPECT_TRUE(value.empty());
    }
    EXPECT_FALSE(CDeviceFiles::FindUpdateFileName(L"006-B2-00", text, value));
    EXPECT_FALSE(CDeviceFiles::FindUpdatePartNumber(text, L"none.img", value) && value != L"006-None-00");
}

TEST(ImageRecord, NameContentAndBounds) {
    const ScratchFolder scratch;
    std::wstring record;
    // The record lies beside the image under the same name, with the suffix replaced by "REC". A
    // name without a suffix, or a suffix without a name before it, gives no record path.
    EXPECT_TRUE(CDeviceFiles::ImageRecordPath(L"E:/Vorlix/maps.img", record));
    EXPECT_EQ(L"E:/Vorlix/maps.REC", record);
    EXPECT_FALSE(CDeviceFiles::ImageRecordPath(L"maps", record));
    EXPECT_FALSE(CDeviceFiles::ImageRecordPath(L".img", record));

    const std::string image = scratch.Path() + "/m.img";
    // The image itself is never created in this test: writing, reading and deleting a record need
    // only its path.
    ASSERT_TRUE(CDeviceFiles::WriteImageRecord(W(image), L"010-12345-00", L"City maps", 250));
    const std::string bytes = ReadFile(scratch.Path() + "/m.REC");
    // u32 1, three scrambled texts each ending in a scrambled "%", u32 version.
    ASSERT_EQ(4 + image.size() + 1 + 12 + 1 + 9 + 1 + 4, bytes.size());
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), bytes.substr(0, 4));
    // The version is stored with its lowest byte first, so 250 stands in the first of the last
    // four bytes. The cast keeps it from being compared as a negative char.
    EXPECT_EQ(250, static_cast<unsigned char>(bytes[bytes.size() - 4]));
    // The first text is the image path, so XOR of its first stored byte with the known first
    // character yields the key. The next check finds the end mark with that same key, as the
    // forged record further down relies on.
    const char key = static_cast<char>(bytes[4] ^ image[0]);
    EXPECT_EQ('%', bytes[4 + image.size()] ^ key);
    EXPECT_EQ(std::string::npos, bytes.find("City"));

    std::wstring part, text;
    int version = 0;
    ASSERT_TRUE(CDeviceFiles::ReadImageRecord(W(image), part, text, version));
    EXPECT_EQ(L"010-12345-00", part);
    EXPECT_EQ(L"City maps", text);
    EXPECT_EQ(250, version);

    // Oversize texts are refused when written and when read.
    EXPECT_FALSE(CDeviceFiles::WriteImageRecord(W(image), std::wstring(20, L'P'), L"d", 1));
    // The part number is short here, so only the 200 characters of description can cause the
    // refusal.
    EXPECT_FALSE(CDeviceFiles::WriteImageRecord(W(image), L"p", std::wstring(200, L'd'), 1));
    // Keeps the number and the image path with its end mark, then adds 40 scrambled "A" where the
    // part number belongs, with no end mark. Reading has to fail on the overlong text.
    std::string forged = bytes.substr(0, 4 + image.size() + 1);
    for (int i = 0; i < 40; ++i) forged.push_back(static_cast<char>('A' ^ key));
    WriteFile(scratch.Path() + "/m.REC", forged);
    EXPECT_FALSE(CDeviceFiles::ReadImageRecord(W(image), part, text, version));
    // Drops two of the four version bytes. The three texts are still whole, so the short version
    // alone makes the record unreadable.
    WriteFile(scratch.Path() + "/m.REC", bytes.substr(0, bytes.size() - 2));  // cut short
    EXPECT_FALSE(CDeviceFiles::ReadImageRecord(W(image), part, text, version));
    EXPECT_TRUE(CDeviceFiles::DeleteImageRecord(W(image)));
    EXPECT_FALSE(CDeviceFiles::DeleteImageRecord(W(image)));
    EXPECT_FALSE(CDeviceFiles::ReadImageRecord(W(image), part, text, version));
}

TEST(UnitMapImage, CheckReadsTheImageAndFallsBackToTheRecord) {
    const ScratchFolder scratch;
    imgtest::Spec spec;
    // Major 2 and minor 55 make version 255, that is 2 * 100 + 55. The part number and the name
    // expected below are the defaults of the image builder.
    spec.major = 2;
    spec.minor = 55;
    spec.files = {{"MAP", "IMG", imgtest::Pattern(3000, 1)}};
    const std::string image = scratch.Path() + "/u.img";
    imgtest::WriteFile(image, imgtest::Build(spec));
    std::wstring part, text;
    int version = 0;
    ASSERT_TRUE(CUnitMapActions::CheckUnitMapImage(W(image), part, version, text));
    EXPECT_EQ(L"010-12345-00", part);
    EXPECT_EQ(255, version);
    EXPECT_EQ(L"Test map", text);
    EXPECT_EQ(250, CUnitMapActions::VersionHundredths(2.5));
    // The third decimal is not carried into the result. The next line guards the opposite case:
    // 1.15 * 100 comes out just under 115 in binary floating point, and simply cutting it off
    // would give 114.
    EXPECT_EQ(255, CUnitMapActions::VersionHundredths(2.555));
    EXPECT_EQ(115, CUnitMapActions::VersionHundredths(1 + 15 / 100.0));

    // GetImageInfo stores the record; a damaged image then falls back to it.
    ASSERT_TRUE(CDeviceFiles::GetImageInfo(W(image), part, text, version));
    EXPECT_TRUE(fs::exists(scratch.Path() + "/u.REC"));
    // Overwrites the image but leaves u.REC in place. CheckUnitMapImage reads the image alone and
    // fails, while GetImageInfo can still answer.
    WriteFile(image, "not an image at all, long enough to hold a first block?");
    EXPECT_FALSE(CUnitMapActions::CheckUnitMapImage(W(image), part, version, text));
    // Cleared so that the part number found next can only have come from the record.
    part.clear();
    ASSERT_TRUE(CDeviceFiles::GetImageInfo(W(image), part, text, version));
    EXPECT_EQ(L"010-12345-00", part);
    EXPECT_EQ(255, version);
}

TEST(UnitMapImage, RemoveSumOfOlderImageComparesFivePartCharactersAndVersions) {
    const ScratchFolder scratch;
    auto write = [&](const std::string& name, std::uint8_t minor, const std::string& part) {
        imgtest::Spec spec;
        spec.minor = minor;
        spec.part = part;
        spec.files = {{"MAP", "IMG", imgtest::Pattern(100, 1)}};
        imgtest::WriteFile(scratch.Path() + "/" + name, imgtest::Build(spec));
        return W(scratch.Path() + "/" + name);
    };
    // The two part numbers agree in "010-1" and differ after it, which is enough for them to count
    // as the same map. The versions are 260 and 250.
    const std::wstring newer = write("new.img", 60, "010-1XXXX-00");
    const std::wstring older = write("Old.IMG", 50, "010-1YYYY-00");
    WriteFile(scratch.Path() + "/Old.sum", "sum");
    WriteFile(scratch.Path() + "/old.sum", "other file");
    std::wstring part, text;
    int version = 0;
    // The values handed back describe the second image, the older one, hence version 250 and not
    // 260.
    EXPECT_TRUE(CDeviceFiles::RemoveSumOfOlderImage(newer, older, part, text, version));
    EXPECT_EQ(250, version);
    EXPECT_FALSE(fs::exists(scratch.Path() + "/Old.sum"));
    EXPECT_TRUE(fs::exists(scratch.Path() + "/old.sum"));  // the path keeps its case

    WriteFile(scratch.Path() + "/Old.sum", "sum");
    EXPECT_FALSE(CDeviceFiles::RemoveSumOfOlderImage(older, older));  // equal versions
    // Version 210 is older than 260, so only the part number, which differs within its first five
    // characters, can be the reason for the refusal.
    const std::wstring other = write("o2.img", 10, "011-1XXXX-00");
    EXPECT_FALSE(CDeviceFiles::RemoveSumOfOlderImage(newer, other));  // another part number
    // There is no o3.sum, yet the call succeeds: the result tells that the second image is an
    // older one of the same map, not that a file was deleted. Old.sum stays, as it belongs to
    // another image.
    const std::wstring lower = write("o3.img", 10, "010-1xxxx-00");
    EXPECT_TRUE(CDeviceFiles::RemoveSumOfOlderImage(newer, lower));
    EXPECT_TRUE(fs::exists(scratch.Path() + "/Old.sum"));
}

// The suffix is ASCII: ".IMG" is ".img" in capitals in every locale, the
// Turkish one too, whose capital of "i" is "\u0130".
TEST(UnitMapImage, TheSuffixIsFoundInATurkishLocale) {
    const locale_t turkish = ::newlocale(LC_ALL_MASK, "tr_TR.UTF-8", locale_t(nullptr));
    ASSERT_NE(turkish, locale_t(nullptr)) << "no locale tr_TR.UTF-8 (scripts/setup makes it)";
    // Puts the previous locale back before freeing the Turkish one, since a locale still in use
    // must not be freed. As a destructor it also runs when an ASSERT leaves the test early, so
    // later tests do not inherit the locale.
    struct Restore {
        locale_t previous;
        locale_t turkish;
        ~Restore() {
            ::uselocale(previous);
            ::freelocale(turkish);
        }
    } restore{::uselocale(turkish), turkish};
    // Proves that the Turkish rule for "i" is in force. Without it the test could pass under
    // ordinary case rules and show nothing.
    ASSERT_NE(std::towupper(L'i'), static_cast<wint_t>(L'I'));
    const ScratchFolder scratch;
    const auto write = [&](const std::string& name, std::uint8_t minor) {
        imgtest::Spec spec;
        spec.minor = minor;
        spec.part = "010-1XXXX-00";
        spec.files = {{"MAP", "IMG", imgtest::Pattern(100, 1)}};
        imgtest::WriteFile(scratch.Path() + "/" + name, imgtest::Build(spec));
        return W(scratch.Path() + "/" + name);
    };
    const std::wstring newer = write("new.img", 60);
    // Has a capital "I" in the name as well as in the suffix: the suffix must be recognised and
    // the name kept, to arrive at LIST.sum.
    const std::wstring older = write("LIST.IMG", 50);
    WriteFile(scratch.Path() + "/LIST.sum", "sum");
    EXPECT_TRUE(CDeviceFiles::RemoveSumOfOlderImage(newer, older));
    EXPECT_FALSE(fs::exists(scratch.Path() + "/LIST.sum"));
}

TEST_F(DeviceDrives, MapFilesFromTheDrivesFileOrTheUserFolder) {
    WriteFile(unit + "Vorlix/x.img", "map");
    WriteFile(unit + "Vorlix/x2.img", "map");
    std::vector<std::wstring> list;
    // The map files are there already, but no description carries the id 3758 yet, so nothing is
    // listed.
    EXPECT_FALSE(CUnitMapActions::ListUnitMapFiles(3758, list));

    // Described on the unit's drive: every numbered name is tried.
    DeviceFileOnUnit();
    ASSERT_TRUE(CUnitMapActions::ListUnitMapFiles(3758, list));
    // x2.img is listed although there is no x1.img: a gap does not end the search in this case.
    EXPECT_EQ((std::vector<std::wstring>{W(unit + "Vorlix/x.img"), W(unit + "Vorlix/x2.img")}), list);
    EXPECT_FALSE(CUnitMapActions::ListUnitMapFiles(3759, list));

    // Described in the user folder only: numbered names stop at the first gap.
    DeviceFileOnUnit("<Device><Id>1</Id></Device>");
    // The file on the unit now carries id 1, so the one in the user folder is used for 3758. The
    // maps themselves are still looked up on the unit's drive.
    UserDeviceFile(DeviceXml);
    ASSERT_TRUE(CUnitMapActions::ListUnitMapFiles(3758, list));
    EXPECT_EQ((std::vector<std::wstring>{W(unit + "Vorlix/x.img")}), list);
    // With x.img gone the list fails altogether, although x2.img is still there.
    fs::remove(unit + "Vorlix/x.img");
    EXPECT_FALSE(CUnitMapActions::ListUnitMapFiles(3758, list));

    // Names that would lead out of the unit's folder are never looked up.
    DeviceFileOnUnit(
        "<Device><Id>3758</Id><PreProgrammedMaps><BaseName>../../fixed/Vorlix/x</BaseName></PreProgrammedMaps>"
        "<BaseMaps><FileExtension>img</FileExtension></BaseMaps></Device>");
    // From the unit's Vorlix folder the base name leads exactly to this file, so the empty result
    // means that the name was refused and not that the file was missing. The user folder still
    // describes 3758, but its x.img was removed above.
    WriteFile(scratch.Path() + "/fixed/Vorlix/x.img", "map");
    EXPECT_FALSE(CUnitMapActions::ListUnitMapFiles(3758, list));
    EXPECT_TRUE(list.empty());
}

TEST(UnitMapImage, DumpPacketPrintsHeaderAndDataBytes) {
    std::uint8_t data[] = {0x01, 0xAB, 0xFF};
    const auto packet = setupunit::MakeDevicePacket(254, data, 3);
    testing::internal::CaptureStdout();
    CUnitMapActions::DumpPacket(packet);
    const std::string dashes(55, '-');
    // Bytes are printed as two capital hex digits, each followed by a space, so one space stands
    // before the line end.
    EXPECT_EQ(dashes + "\nPacket Type = 20\nPacket ID = 254\nPacket Size = 3\nPacket Data = 01 AB FF \n" + dashes +
                  "\n",
              testing::internal::GetCapturedStdout());

    auto huge = packet;
    // The size is stored lowest byte first from byte 8 on, so a 1 in byte 10 adds 65536 to the 3
    // already there.
    huge.bytes[10] = 1;  // a size of 65539: more than the buffer holds
    testing::internal::CaptureStdout();
    CUnitMapActions::DumpPacket(huge);
    // The header still shows the claimed size, but no data byte is printed, and the closing dashes
    // follow on the same line.
    EXPECT_EQ(dashes + "\nPacket Type = 20\nPacket ID = 254\nPacket Size = 65539\nPacket Data = " + dashes + "\n",
              testing::internal::GetCapturedStdout());
}

}  // namespace
