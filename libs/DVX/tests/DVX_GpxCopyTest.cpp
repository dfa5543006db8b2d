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

// The file is named as the device has it, not as the copy's temporary name,
// with the XML reader's place and reason and nothing else of its text.
TEST(GpxCopy, EveryFailureIsTheFilesCommunicationFailureNamingIt) {
    const struct {
        const char* name;
        std::string text;
        std::wstring told;  // after "GPX file E:/Vorlix/GPX/Current.gpx: "
    } cases[] = {
        {"truncated.gpx", kGpx11 + "<wpt lat=\"1\" lon=\"2\">",
         L"line 1, column 136: input ended before all started tags were ended; last tag started is 'wpt'"},
        {"not-xml.gpx", "GPX? no", L"line 1, column 1: invalid document structure"},
        {"invalid.gpx", kGpx11 + "<wpt lat=\"91\" lon=\"2\"/></gpx>",
         L"line 1, column 138: value '91' must be less than or equal to maxInclusive facet value '90.0'"},
        // A copy that cannot be opened: why.
        {"missing.gpx", "", L"No such file or directory."},
        // Valid XML whose root is in neither GPX namespace: an extension
        // element saved as a file of its own.
        {"extension.gpx",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<WaypointExtension xmlns=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\"/>",
         L"its root element is in neither GPX namespace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Written(c.name, c.text);
        if (c.text.empty()) {
            fs::remove(path);
        }
        wdb::Database_t database(L"WPT", 10);
        dvx::TransferProgress_t progress(10, ioa::Phase_t::Initializing);
        try {
            dvx::ReadGpxCopy(path.wstring(), L"E:/Vorlix/GPX/Current.gpx", database, progress);
            ADD_FAILURE() << "read";
        } catch (const dvx::GpxFileError_t& failure) {
            const glo::CommunicationsError_t& general = failure;
            EXPECT_EQ(general.GetMessage(), L"GPX file E:/Vorlix/GPX/Current.gpx: " + c.told);
        }
    }
}

}  // namespace
