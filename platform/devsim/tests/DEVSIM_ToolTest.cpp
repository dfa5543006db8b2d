/*
 * Checks the devsim tool from outside: each test runs the built program through a shell and
 * compares its exit status and printed text. A scoped device folder is set up before the first
 * command of each test. Between commands the tests also call the devsim library directly, so what
 * the tool process stored is read back in the test process. Expected statuses are 0 for success, 1
 * for a device or value that is refused, and 2 for a command line the tool rejects.
 */
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int status;
    std::string output;
};

// Runs the devsim tool on the test's device folder and collects its output.
Outcome Tool(const std::string& arguments) {
    // The shell splits the arguments, so callers quote words with blanks themselves. Error
    // messages join the output through 2>&1.
    const std::string command = std::string("'") + DEVSIM_TOOL + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    // A pipe that did not open and a tool ended by a signal both give -1, which matches no
    // expected status.
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Tool, PlugsInAKindFourCardListsDumpsAndRemoves) {
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(Tool("create vrlx1300-0 --kind 4 --serial 0xCAFE").status, 0);
    EXPECT_EQ(Tool("create vrlx1200-1 --chip 98:79 --chips 2 --serial 0 --description 'VORLIX Card Programmer'").status, 0);
    EXPECT_EQ(Tool("create vrlx1300-0 --kind 4").status, 1);  // exists already
    EXPECT_EQ(Tool("fault vrlx1300-0 --refuse 0x86,bulk-write --pull-card-after 4096").status, 0);
    EXPECT_EQ(Tool("list").output,
              "vrlx1200-1: data card programmer \"VORLIX Card Programmer\"; card 98:79 x2 (256 MB NAND, kind 1) "
              "serial 00000000\n"
              "vrlx1300-0: aviation data card programmer \"VORLIX HS Card Programmer\"; card 01:41 (4 MB NOR, "
              "kind 4) serial 0000CAFE; faults: refuse 0x86,bulk-write pull-card-after 4096\n");
    EXPECT_EQ(Tool("eject vrlx1300-0").status, 0);
    EXPECT_FALSE(devsim::GetProgrammer("vrlx1300-0").card.inserted);
    EXPECT_EQ(Tool("insert vrlx1300-0").status, 0);
    EXPECT_TRUE(devsim::GetProgrammer("vrlx1300-0").card.inserted);

    const std::filesystem::path image = folder.GetPath() / "card.img";
    EXPECT_EQ(Tool("dump vrlx1300-0 '" + image.string() + "'").status, 0);
    EXPECT_EQ(std::filesystem::file_size(image), 4u << 20);
    // Dumping to the same path again must replace the file: 4194304 bytes shrink to 512.
    EXPECT_EQ(Tool("dump vrlx1300-0 '" + image.string() + "' --length 512").status, 0);
    EXPECT_EQ(std::filesystem::file_size(image), 512u);

    EXPECT_EQ(Tool("remove vrlx1300-0").status, 0);
    EXPECT_EQ(Tool("remove vrlx1300-0").status, 1);
    EXPECT_EQ(devsim::ListDevices(), std::vector<std::string>{"vrlx1200-1"});
}

TEST(Tool, RefusesWhatItCannotBuild) {
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(Tool("create vrlx1300-0 --chip 98:a2").status, 2);  // not in the chip table
    // Page exponent 0 makes this a NOR chip, so no bad-block table is wanted and the missing chip
    // table entry does not matter.
    EXPECT_EQ(Tool("create vrlx1300-0 --chip 98:a2 --geometry 20,16,0,0,0,4").status, 0);
    EXPECT_EQ(Tool("create ../vrlx1300-1 --kind 4").status, 1);
    EXPECT_EQ(Tool("create vrlx1300-2 --kind 4 --description " + std::string(65, 'x')).status, 1);
    EXPECT_EQ(Tool("fault vrlx1300-0 --refuse launch").status, 1);
    EXPECT_EQ(Tool("launch").status, 2);
    EXPECT_EQ(devsim::ListDevices(), std::vector<std::string>{"vrlx1300-0"});
}

TEST(Tool, MakesNandCardsAsTheFactoryLeavesThem) {
    devsim::ScopedDeviceFolder_t folder;
    EXPECT_EQ(Tool("create vrlx1200-0 --chip 98:73 --bad-blocks 5,9 --table-copies 2 --serial 1").status, 0);
    EXPECT_EQ(Tool("fault vrlx1200-0 --flip 40:3:0,41:520:2").status, 0);
    EXPECT_EQ(Tool("list").output,
              "vrlx1200-0: data card programmer \"VORLIX HS Card Programmer\"; card 98:73 (16 MB NAND) serial "
              "00000001; bad blocks 5,9; faults: flip 40:3:0 flip 41:520:2\n");
    const std::filesystem::path dump = folder.GetPath() / "raw.bin";
    ASSERT_EQ(Tool("dump vrlx1200-0 '" + dump.string() + "' --raw").status, 0);
    std::ifstream in(dump, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Page 1 of blocks 0 and 2 holds the record; everything else of them is erased.
    const auto record = [&](std::size_t page) { return std::string(raw.begin() + page * 528, raw.begin() + page * 528 + 12); };
    // The length 12 is needed because the literal has zero bytes inside. The last four bytes are
    // blocks 5 and 9, low byte first.
    EXPECT_EQ(record(1), std::string("XBLKS\x6C\x02\x00\x05\x00\x09\x00", 12));
    EXPECT_EQ(record(65), record(1));
    EXPECT_EQ(raw[1 * 528 + 512], 1);   // page number 1
    // Block 2 starts at page 2 * 32 = 64. Its copy has the same data as page 1 but its own page
    // number in the spare bytes.
    EXPECT_EQ(raw[65 * 528 + 512], 65);
    // 31 erased pages of 528 bytes also means that the record's page holds no 0xFF byte.
    EXPECT_EQ(std::count(raw.begin(), raw.begin() + 32 * 528, '\xFF'), 31 * 528);
    // Bad blocks are marked.
    EXPECT_EQ(std::count(raw.begin() + 5 * 32 * 528, raw.begin() + 6 * 32 * 528, 0), 32 * 528);

    EXPECT_EQ(Tool("create vrlx1200-1 --chip 98:73 --no-table").status, 0);
    EXPECT_EQ(Tool("create vrlx1200-2 --chip 98:73 --bad-blocks 0").status, 1);
    EXPECT_EQ(Tool("create vrlx1200-3 --chip 98:73 --bad-blocks 5 --table-copies 5").status, 1);
    // 16 MB in blocks of 32 * 512 bytes makes 1024 blocks, so 1023 is the last valid number.
    EXPECT_EQ(Tool("create vrlx1200-4 --chip 98:73 --bad-blocks 1024").status, 1);
    EXPECT_EQ(Tool("create vrlx1200-5 --kind 4 --bad-blocks 3").status, 2);
    EXPECT_EQ(Tool("create vrlx1200-6 --chip 98:a2 --geometry 24,14,9,16,2,3").status, 2);  // no table there
    // A raw page has bytes 0 to 527; byte 520 above was a spare byte.
    EXPECT_EQ(Tool("fault vrlx1200-0 --flip 40:528:0").status, 1);
}

}  // namespace
