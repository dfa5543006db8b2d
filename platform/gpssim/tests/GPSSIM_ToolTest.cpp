/*
 * Runs the command line tool as a child process and checks it from two sides: the exit status and
 * text it gives back, and the entries and files that the gpssim functions then read in the test's
 * own process. One scoped device folder serves the whole run. The steps form a single story, from
 * creating two units through changing, filling and dumping one to removing it, so each check
 * relies on what earlier commands left behind.
 */
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the tool; its output and exit status.
std::pair<int, std::string> Tool(const std::string& arguments) {
    std::string output;
    // The shell splits the arguments, so a value with spaces carries its own single quotes. Error
    // text is folded into the output, so an exact comparison also shows that nothing went to
    // stderr.
    FILE* pipe = ::popen((std::string(GPSSIM_TOOL) + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose waits for the tool to end, so its files can be checked right after; the exit code is
    // then taken out of the wait status.
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), output};
}

TEST(GpssimTool, PlugsInChangesAndRemovesUnits) {
    const devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(Tool("create old --bare product-id=7 'description+=Old Unit Software Version 2.00'").first, 0);
    EXPECT_EQ(Tool("create new unit-name=Kite").first, 0);
    EXPECT_NE(Tool("create new").first, 0);
    // The unit created last is listed first, so the list does not follow the order of creation.
    EXPECT_EQ(Tool("list").second, "new\nold\n");

    const gpssim::UnitEntry_t old = gpssim::GetUnit("old");
    EXPECT_EQ(old.productId, 7);
    EXPECT_FALSE(old.protocols.has_value());
    EXPECT_EQ(old.descriptions, (std::vector<std::string>{"Old Unit Software Version 2.00"}));
    EXPECT_EQ(gpssim::GetUnit("new").unitName, "Kite");

    // An empty value clears an optional field instead of storing an empty text.
    EXPECT_EQ(Tool("set new fault.silent=253 'time=2024-01-02 03:04:05' unit-name=").first, 0);
    const gpssim::UnitEntry_t changed = gpssim::GetUnit("new");
    EXPECT_EQ(changed.faults.silent, (std::set<std::uint16_t>{253}));
    EXPECT_FALSE(changed.unitName.has_value());
    EXPECT_NE(Tool("set new colour=red").first, 0);
    EXPECT_NE(Tool("show new").second.find("time = 2024-01-02 03:04:05\n"), std::string::npos);

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // tool copies them.
    std::ofstream(folder.GetPath() / "data.bin") << "abc";
    EXPECT_EQ(Tool("put new " + (folder.GetPath() / "data.bin").string() + " USER.DAT").first, 0);
    std::ifstream copy(gpssim::FilesFolder(gpssim::EntryPath("new")) / "USER.DAT");
    std::string content;
    copy >> content;
    EXPECT_EQ(content, "abc");

    // What a unit was sent comes back out as it was kept.
    std::ofstream(gpssim::RegionPath(gpssim::EntryPath("new"), -3), std::ios::binary) << "region";
    std::ofstream(gpssim::AvdPath(gpssim::EntryPath("new")), std::ios::binary) << "database";
    EXPECT_EQ(Tool("dump new region -3").second, "region");
    EXPECT_EQ(Tool("dump new avd " + (folder.GetPath() / "avd.bin").string()).first, 0);
    std::ifstream avd(folder.GetPath() / "avd.bin");
    std::string kept;
    avd >> kept;
    EXPECT_EQ(kept, "database");
    EXPECT_NE(Tool("dump new region 4").first, 0);  // never sent
    EXPECT_NE(Tool("dump new region x").first, 0);
    EXPECT_EQ(Tool("set new usb.max-transfer=1024 fault.region-status=3 'taws=T1, none'").first, 0);
    EXPECT_EQ(gpssim::GetUnit("new").usb.maxTransfer, 1024u);

    EXPECT_EQ(Tool("remove new").first, 0);
    EXPECT_FALSE(std::filesystem::exists(gpssim::RegionPath(gpssim::EntryPath("new"), -3)));
    EXPECT_FALSE(std::filesystem::exists(gpssim::AvdPath(gpssim::EntryPath("new"))));
    EXPECT_EQ(Tool("remove new").first, 1);
    EXPECT_EQ(Tool("list").second, "old\n");
}

}  // namespace
