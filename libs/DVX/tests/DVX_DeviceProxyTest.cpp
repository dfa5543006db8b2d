// The device that stands for a handheld known only from the Waygo status file.

#include "DVX_DescriptionFiles.h"
#include "DVX_DeviceProxy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dvx::test;

// unitId is text so that a test can write a number the reader must refuse, such as -1. An empty
// displayName leaves its element out altogether.
std::string Status(const std::string& description, const std::string& displayName = {},
                   const std::string& unitId = "77") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<PdaStatus xmlns=\"http://www.vorlix.com/xmlschemas/PdaStatus/v1\">"
           "<ProtocolCapabilities><Application Id=\"100\"><Data Id=\"108\"/></Application></ProtocolCapabilities>"
           "<ProductData><ProductId>412</ProductId><SoftwareVersion>250</SoftwareVersion><ProductDescription>" +
           description + "</ProductDescription></ProductData><UnitId>" + unitId + "</UnitId>" +
           (displayName.empty() ? std::string() : "<DisplayName>" + displayName + "</DisplayName>") + "</PdaStatus>\n";
}

// Every call empties the test's folder first, so a loop gets the same path with only the newest
// file in it.
std::wstring StatusFile(const std::string& text) {
    return WriteFile(ScratchFolder() / "WaygoInfo.xml", text).wstring();
}

// A display name wins; otherwise the description is cut before its first " Software". "Pilot Pad
// Software for Software 2" thus gives "Pilot Pad", and so does "Pilot Pad Softwarebundle", as no
// word end is needed. Without that text, "Pilot Pad 2.50" stays whole.
TEST(DeviceProxy, NameFromTheStatusFile) {
    struct Case_t {
        std::string description;
        std::string displayName;
        std::wstring name;
    };
    for (const Case_t& c :
         {Case_t{"Pilot Pad Software Version 2.50", "Cockpit", L"Cockpit"},
          Case_t{"Pilot Pad Software Version 2.50", "", L"Pilot Pad"},
          Case_t{"Pilot Pad Software for Software 2", "", L"Pilot Pad"},
          Case_t{"Pilot Pad 2.50", "", L"Pilot Pad 2.50"}, Case_t{"Pilot Pad Softwarebundle", "", L"Pilot Pad"}}) {
        dvx::DeviceProxy_t proxy(StatusFile(Status(c.description, c.displayName)));
        EXPECT_EQ(proxy.GetName(), c.name) << c.description;
    }
}

// One proxy lives through three versions of the file at the same path, so a name or unit ID kept
// from an earlier query would show up here.
TEST(DeviceProxy, EveryQueryReadsTheFileAgain) {
    const std::wstring file = StatusFile(Status("Pilot Pad Software", "First"));
    dvx::DeviceProxy_t proxy(file);
    EXPECT_EQ(proxy.GetName(), L"First");
    EXPECT_EQ(proxy.GetUnitId(), 77u);
    EXPECT_EQ(proxy.GetDataTypes(), (dvx::DataTypes_t{9, 10}));
    EXPECT_FALSE(proxy.HasSettings({0, 1, 9, 10}));

    // 4000000000 fits only an unsigned 32-bit number.
    WriteFile(file, Status("Pilot Pad Software", "Second", "4000000000"));
    EXPECT_EQ(proxy.GetName(), L"Second");
    EXPECT_EQ(proxy.GetUnitId(), 4000000000u);

    // The display name is fine here, yet GetName has to throw too: a bad unit ID spoils the file
    // for both queries.
    WriteFile(file, Status("Pilot Pad Software", "Third", "-1"));
    EXPECT_THROW(proxy.GetName(), glo::CommunicationsError_t);
    EXPECT_THROW(proxy.GetUnitId(), glo::CommunicationsError_t);
}

// The scratch folder is fresh, so the file does not exist and the constructor itself must assert.
TEST(DeviceProxy, NeedsItsFile) {
    EXPECT_THROW(dvx::DeviceProxy_t((ScratchFolder() / "WaygoInfo.xml").wstring()), glo::Assert_t);
}

TEST(DeviceProxy, OnlyAnOwnRegularFileInThePrivateFolderCounts) {
    const std::wstring path = dvx::GetWaygoStatusFilePath();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct stat info {};
    // The test does not create the folder, so it has to exist once the path has been asked for.
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::path(path).filename(), "WaygoInfo.xml");

    const std::filesystem::path scratch = ScratchFolder();
    const std::filesystem::path regular = WriteFile(scratch / "status.xml", Status("Pilot Pad"));
    EXPECT_TRUE(dvx::IsOwnStatusFile(regular.wstring()));
    // The link leads to the file accepted just above, so only being a link can make it fail; the
    // check must not follow it.
    std::filesystem::create_symlink(regular, scratch / "link.xml");
    EXPECT_FALSE(dvx::IsOwnStatusFile((scratch / "link.xml").wstring()));
    std::filesystem::create_directory(scratch / "folder.xml");
    EXPECT_FALSE(dvx::IsOwnStatusFile((scratch / "folder.xml").wstring()));
    // A missing file is a plain false, not an exception.
    EXPECT_FALSE(dvx::IsOwnStatusFile((scratch / "missing.xml").wstring()));
}

TEST(DeviceProxy, AnotherUsersFileStandsForNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a file to another user";
    }
    const std::filesystem::path file = WriteFile(ScratchFolder() / "status.xml", Status("Pilot Pad"));
    // Accepted first, so that the change of owner is the only reason for the refusal below.
    ASSERT_TRUE(dvx::IsOwnStatusFile(file.wstring()));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(dvx::IsOwnStatusFile(file.wstring()));
}

}  // namespace
