// The one reader of GPX files copied off devices: what it imports, and that
// every failure of a file comes out as the file's communication failure
// naming the file.
#include "DVX_GpxCopy.h"
#include "DVX_Device.h"

#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kGpx11 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"unit\">";

fs::path Written(const std::string& name, const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    const fs::path folder = fs::path(base != nullptr ? base : "/tmp") / "dvx-gpx-copy";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

TEST(GpxCopy, AFileIsImportedBetweenTwoProgressSteps) {
    // A time the database cannot hold leaves the waypoint without it.
    const fs::path path = Written("good.gpx", kGpx11 +
                                                  "<wpt lat=\"1\" lon=\"2\"><time>2040-01-01T00:00:00Z</time>"
                                                  "<name>W</name></wpt></gpx>");
    wdb::Database_t database(L"WPT", 10);
    dvx::TransferProgress_t progress(10, ioa::Phase_t::Initializing);
    dvx::ReadGpxCopy(path.wstring(), L"E:/Vorlix/GPX/Current.gpx", database, progress);
    ASSERT_TRUE(database.HasWaypoint(L"W"));
    EXPECT_FALSE(database.FindWaypoint(L"W")->second.GetTime().IsSet());
    EXPECT_EQ(progress.GetPosition(), 2u);
}

// The file is named as the device has it, not as the copy's temporary name.
TEST(GpxCopy, EveryFailureIsTheFilesCommunicationFailureNamingIt) {
    const std::pair<const char*, std::string> cases[] = {
        {"truncated.gpx", kGpx11 + "<wpt lat=\"1\" lon=\"2\">"},
        {"not-xml.gpx", "GPX? no"},
        {"invalid.gpx", kGpx11 + "<wpt lat=\"91\" lon=\"2\"/></gpx>"},
        {"missing.gpx", ""},
        // Valid XML whose root is in neither GPX namespace: an extension
        // element saved as a file of its own.
        {"extension.gpx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<WaypointExtension xmlns=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\"/>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        fs::path path = Written(name, text);
        if (text.empty()) {
            fs::remove(path);
        }
        wdb::Database_t database(L"WPT", 10);
        dvx::TransferProgress_t progress(10, ioa::Phase_t::Initializing);
        try {
            dvx::ReadGpxCopy(path.wstring(), L"E:/Vorlix/GPX/Current.gpx", database, progress);
            ADD_FAILURE() << "read";
        } catch (const dvx::GpxFileError_t& failure) {
            const glo::CommunicationsError_t& general = failure;
            EXPECT_EQ(general.GetMessage().rfind(L"GPX file E:/Vorlix/GPX/Current.gpx", 0), 0u);
        }
    }
}

}  // namespace
