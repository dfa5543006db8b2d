// The pdasim tool sets up a Pocket PC that the Pocket PC layer then reaches,
// and shows what the layer did to it.
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"
#include "PPD_File.h"
#include "PPD_RemoteApi.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the tool through the shell, as a process of its own; the result is the raw wait status,
// which is 0 only when the tool exits with 0.
int Tool(const std::string& arguments) { return std::system((std::string(PDASIM_TOOL) + " " + arguments).c_str()); }

// The tool's standard output.
std::string ToolOutput(const std::string& arguments) {
    std::string output;
    if (FILE* pipe = ::popen((std::string(PDASIM_TOOL) + " " + arguments).c_str(), "r")) {
        char buffer[256];
        // A line longer than 255 characters comes in several pieces, which the appending joins
        // again.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

TEST(PdasimPocketPcTool, SetsUpTheHandheldTheLayerReaches) {
    // The layer names the handheld with the program's texts.
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    pdasim::ScopedPocketPc_t scope;
    ASSERT_EQ(Tool("pocketpc install 100"), 0);
    ASSERT_EQ(Tool("pocketpc location 1 2048 900000 'Storage Card'"), 0);
    // A location of kind 2 beside the one of kind 1, so that the query for kind 1 below has
    // something to leave out.
    ASSERT_EQ(Tool("pocketpc location 2 0 100 POI"), 0);
    const fs::path map = scope.GetFolder().parent_path() / "map.img";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool copies it.
    std::ofstream(map) << "twelve bytes";
    // The single quotes keep the backslashes and the space from the shell.
    ASSERT_EQ(Tool("pocketpc put " + map.string() + " '\\Storage Card\\Maps\\map.img'"), 0);

    {
        const std::unique_ptr<ppd::Device_t> device = ppd::CreateDevice();
        EXPECT_EQ(device->GetApiVersion(), 100U);
        std::vector<ppd::TrovaStorageLocation_t> locations;
        device->GetStorageLocations(locations, 1);
        ASSERT_EQ(locations.size(), 1U);
        EXPECT_EQ(locations[0].GetName(), L"Storage Card");
        EXPECT_EQ(locations[0].GetUsedSpace(), 2048U);
        ppd::FindHandle_t found;
        found.Find(L"\\Storage Card\\Maps\\map.img");
        ASSERT_TRUE(found.IsValid());
        // "twelve bytes" is 6 + 1 + 5 = 12 characters, written without a newline.
        EXPECT_EQ(found.GetSize(), 12U);
    }
    EXPECT_EQ(ToolOutput("pocketpc ls '\\Storage Card'"), "Maps\\\n");
    EXPECT_NE(ToolOutput("pocketpc trace").find("TrovaRAPI\tGetStorageLocations\t"), std::string::npos);

    ASSERT_EQ(Tool("pocketpc fault init -2147467259"), 0);
    // The fault was set by another process, so this also shows that a new connection meets what
    // the tool has just stored.
    EXPECT_THROW(ppd::CreateDevice(), ppd::InitializationError_t);
    ASSERT_EQ(Tool("pocketpc remove"), 0);
    EXPECT_FALSE(fs::exists(scope.GetFolder()));
    EXPECT_NE(Tool("pocketpc no-such-command 2>/dev/null"), 0);
    // A path that would leave the handheld is refused.
    EXPECT_NE(Tool("pocketpc put " + map.string() + " '\\..\\x' 2>/dev/null"), 0);
}

// By hand: what the PDA program exports, and the program starts a transfer
// made on the handheld.
TEST(PdasimPocketPcTool, SetsTheExportAndShowsTheProgramStarts) {
    pdasim::ScopedPocketPc_t scope;
    // The source file lies beside the handheld's folder, not in it, so it reaches the handheld
    // only through the tool.
    const fs::path content = scope.GetFolder().parent_path() / "points.gpx";
    std::ofstream(content) << "<gpx/>";
    // The program file holds the same GPX text, so the start below cannot rest on its being a real
    // executable.
    ASSERT_EQ(Tool("pocketpc put " + content.string() + " '\\Vorlix\\Trova.exe'"), 0);
    ASSERT_EQ(Tool("pocketpc export '\\Vorlix\\GPX\\Current.gpx' " + content.string() + " 0"), 0);
    EXPECT_NE(Tool("pocketpc export '\\..\\x.gpx' " + content.string() + " 2>/dev/null"), 0);

    ppd::RemoteApiIntf_t* api = ppd::GetRemoteApi();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->CeCreateProcess(L"\\Vorlix\\Trova.exe", L"-entergpxexport"));
    // The started program writes the export, so the file may be read only after this wait, even
    // with a delay of 0.
    scope.Device().WaitForPrograms();
    std::ifstream exported(scope.GetFolder() / "files" / "Vorlix" / "GPX" / "Current.gpx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}), "<gpx/>");
    EXPECT_EQ(ToolOutput("pocketpc programs"), "\\Vorlix\\Trova.exe\t-entergpxexport\n");
}

}  // namespace
