// The unit's answers, byte for byte as the protocol tables lay them out.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Unit.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;
using gpssim::Frame_t;

// The terminating zero is part of the frame, so an empty text still takes one byte.
Bytes_t Text(const std::string& text) {
    Bytes_t bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

Bytes_t Join(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Holds one unit, "u", and plays the PC towards it. The members are built before the constructor
// body runs, and in their declared order: the folder comes first so that the entry's path lies in
// it, then the unit, and only then is the entry written. The unit therefore has to read its entry
// later, which is also how the tests change its behaviour between two requests.
class GpsUnit : public ::testing::Test {
protected:
    GpsUnit() {
        gpssim::UnitEntry_t entry;
        // Numbers whose bytes all differ show up a wrong byte order: 0x1234 must leave as 34 12,
        // and -2 as FE FF.
        entry.productId = 0x1234;
        entry.softwareVersion = -2;
        entry.descriptions = {"Unit A", "Extra"};
        entry.protocols = "L001 A010 D110 T001";
        entry.unitId = 0x0A0B0C0D;
        entry.unitName = "Kite";
        entry.time = gpssim::UnitTime_t{2024, 5, 1, 13, 45, 59};
        gpssim::CreateUnit("u", entry, false);
    }

    // Rewrites the whole stored entry, so fields the edit leaves alone keep their values. The edit
    // is a plain function pointer, so the lambdas passed in cannot capture anything.
    void Change(void (*edit)(gpssim::UnitEntry_t&)) {
        gpssim::UnitEntry_t entry = gpssim::GetUnit("u");
        edit(entry);
        gpssim::SetUnit("u", entry);
    }

    // Everything the unit has to say now.
    std::vector<Frame_t> Drain() {
        std::vector<Frame_t> frames;
        while (std::optional<Frame_t> frame = unit.Send()) {
            frames.push_back(*frame);
        }
        return frames;
    }

    // Frames still waiting from an earlier request would come back here too, so a test that stops
    // partway through an answer must drain or abort it first.
    std::vector<Frame_t> Ask(std::uint16_t id, Bytes_t data = {}) {
        unit.Receive(Frame_t{id, std::move(data)});
        return Drain();
    }

    std::vector<Frame_t> Command(std::uint16_t command) {
        // The command number goes low byte first: 685 is 0x02AD and is sent as AD 02.
        return Ask(10, Bytes_t{static_cast<std::uint8_t>(command & 0xFF), static_cast<std::uint8_t>(command >> 8)});
    }

    void PutFile(const std::string& name, std::size_t size) {
        const auto path = folder.GetPath() / "source";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            // The pattern repeats every 251 bytes, not every 254 as the packets do, so each packet
            // of a short file starts with a different value.
            out.put(static_cast<char>(i % 251));
        }
        // Closing flushes the bytes; without it the copy made next could be short.
        out.close();
        gpssim::PutFile("u", path, name);
    }

    std::vector<Frame_t> AskFile(const std::string& name) {
        return Ask(89, Join({{0, 0, 0, 0, 10, 0}, Text(name)}));
    }

    devsim::ScopedDeviceFolder_t folder;
    gpssim::Unit_t unit{gpssim::EntryPath("u")};
};

TEST_F(GpsUnit, AnswersTheProductRequestWithProductDataAndItsList) {
    EXPECT_EQ(Ask(254), (std::vector<Frame_t>{
                            {255, Join({{0x34, 0x12, 0xFE, 0xFF}, Text("Unit A"), Text("Extra")})},
                            {253, {'L', 1, 0, 'A', 10, 0, 'D', 110, 0, 'T', 1, 0}},
                        }));
    // Without a protocol list only the product data is left of the answer.
    Change([](gpssim::UnitEntry_t& e) { e.protocols.reset(); });
    EXPECT_EQ(Ask(254).size(), 1u);
    EXPECT_TRUE(Ask(28, {0, 0}).empty());
}

TEST_F(GpsUnit, AnswersTheRequestsOfTheChannel) {
    // The year 2024 is 0x07E8, sent as E8 07 after month and day; the hour takes two bytes, minute
    // and second one each.
    EXPECT_EQ(Command(5), (std::vector<Frame_t>{{14, {5, 1, 0xE8, 0x07, 13, 0, 45, 59}}}));
    EXPECT_EQ(Command(14), (std::vector<Frame_t>{{38, {0x0D, 0x0C, 0x0B, 0x0A}}}));
    EXPECT_EQ(Ask(526), (std::vector<Frame_t>{{525, Text("Kite")}}));
    // An empty inventory is still answered, with a frame that has no data, unlike the missing
    // fields below.
    EXPECT_EQ(Command(151), (std::vector<Frame_t>{{247, {}}}));
    // Requests of data the unit lacks go unanswered.
    EXPECT_TRUE(Command(63).empty());
    EXPECT_TRUE(Command(644).empty());
    EXPECT_TRUE(Command(685).empty());

    Change([](gpssim::UnitEntry_t& e) {
        e.unitName.reset();
        // The digits count up in the order the bytes should leave: 1 widens to 01 00, then 0x0302
        // gives 02 03 and 0x07060504 gives 04 05 06 07.
        e.regionInfo = gpssim::RegionInfo_t{1, 0x0302, 0x07060504, std::nullopt};
        e.initFix = gpssim::InitFix_t{9, 8, 0x0706};
        e.disconnectTimeout = 0x01020304;
        e.inventory = {{1, 0x00FA, 0x13, "006-D1234-00-X", "B", "Maps"}};
    });
    EXPECT_TRUE(Ask(526).empty());
    EXPECT_EQ(Command(63), (std::vector<Frame_t>{{95, {1, 0, 2, 3, 4, 5, 6, 7}}}));
    EXPECT_EQ(Command(644), (std::vector<Frame_t>{{1501, {9, 8, 6, 7}}}));
    EXPECT_EQ(Command(685), (std::vector<Frame_t>{{1523, {4, 3, 2, 1}}}));
    // Eight bytes of numbers come first, then two texts in fixed fields of 13 bytes, each padded
    // with zeros and ending in at least one, and last a text of free length.
    const Bytes_t item = Join({{1, 0, 0xFA, 0, 0x13, 0, 0, 0},
                               {'0', '0', '6', '-', 'D', '1', '2', '3', '4', '-', '0', '0', 0},  // cut to 12
                               {'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               Text("Maps")});
    EXPECT_EQ(Command(151), (std::vector<Frame_t>{{247, item}}));
}

TEST_F(GpsUnit, StreamsANamedFileInNumberedPackets) {
    PutFile("USER.DAT", 600);
    const std::vector<Frame_t> frames = AskFile("USER.DAT");
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (Frame_t{91, {3, 0, 0, 0}}));
    // 600 bytes split into 254, 254 and 92. Each data frame is one byte longer, as its packet
    // number comes first.
    const std::size_t sizes[] = {254, 254, 92};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i + 1].id, 90);
        ASSERT_EQ(frames[i + 1].data.size(), sizes[i] + 1);
        EXPECT_EQ(frames[i + 1].data[0], i);
        // Packet i starts at file offset i * 254, so the first content bytes are 0, 3 and 6.
        EXPECT_EQ(frames[i + 1].data[1], (i * 254) % 251);
    }
    PutFile("EMPTY", 0);
    // An empty file is not an error: it is announced with a count of zero and no data follows.
    EXPECT_EQ(AskFile("EMPTY"), (std::vector<Frame_t>{{91, {0, 0, 0, 0}}}));
    // A file the unit does not have, a name that leaves its folder, a request
    // to receive a file: all refused with code 2.
    for (const char* name : {"MISSING", "../u", ""}) {
        EXPECT_EQ(AskFile(name), (std::vector<Frame_t>{{92, {2, 0, 0}}})) << name;
    }
    EXPECT_EQ(Ask(89, Join({{1, 0, 0, 0, 10, 0}, Text("USER.DAT")})), (std::vector<Frame_t>{{92, {2, 0, 0}}}));
}

TEST_F(GpsUnit, FileFaultsAndTheAbortCommand) {
    // Exactly two full packets, so the count, two data frames and one repeat make four frames.
    PutFile("F", 508);
    Change([](gpssim::UnitEntry_t& e) {
        e.faults.repeatData = 2;
        // The packet number is one byte, so the one after 255 wraps to 0.
        e.faults.firstSequence = 255;
    });
    std::vector<Frame_t> frames = AskFile("F");
    ASSERT_EQ(frames.size(), 4u);  // count, 255, 0 and 0 again
    EXPECT_EQ(frames[1].data[0], 255);
    EXPECT_EQ(frames[2].data[0], 0);
    EXPECT_EQ(frames[3], frames[2]);

    Change([](gpssim::UnitEntry_t& e) { e.faults = gpssim::Faults_t{}; });
    // Handed over without draining, so that the transfer can be stopped between two packets.
    unit.Receive(Frame_t{89, Join({{0, 0, 0, 0, 10, 0}, Text("F")})});
    ASSERT_TRUE(unit.Send().has_value());  // the count
    ASSERT_EQ(unit.Send()->data.size(), 255u);
    // Faults change while the file streams: the next packet is the error.
    Change([](gpssim::UnitEntry_t& e) { e.faults.fileAbortAfter = 1; });
    // One data packet has already gone out, which meets the limit of 1, so the error takes the
    // place of the second and ends the transfer.
    EXPECT_EQ(Drain(), (std::vector<Frame_t>{{92, Join({{4, 0}, Text("Transfer aborted")})}}));

    Change([](gpssim::UnitEntry_t& e) { e.faults = gpssim::Faults_t{}; });
    unit.Receive(Frame_t{89, Join({{0, 0, 0, 0, 10, 0}, Text("F")})});
    EXPECT_TRUE(Command(0).empty());  // the abort drops the rest

    // A set file error replaces even the count, although the file exists.
    Change([](gpssim::UnitEntry_t& e) { e.faults.fileError = gpssim::FileError_t{5, "No room"}; });
    EXPECT_EQ(AskFile("F"), (std::vector<Frame_t>{{92, Join({{5, 0}, Text("No room")})}}));
}

TEST_F(GpsUnit, SilenceNoiseTraceAndUnplugging) {
    Change([](gpssim::UnitEntry_t& e) {
        e.faults.silent = {253};
        e.faults.noise = 777;
        e.trace = true;
    });
    // The silenced protocol list is missing, while the empty noise frames stand on both sides of
    // the product data.
    EXPECT_EQ(Ask(254), (std::vector<Frame_t>{{777, {}}, {255, Join({{0x34, 0x12, 0xFE, 0xFF}, Text("Unit A"), Text("Extra")})},
                                             {777, {}}}));
    std::ifstream trace(gpssim::TracePath(gpssim::EntryPath("u")));
    std::string first;
    std::getline(trace, first);
    // The request is logged ahead of its answers; nothing follows the colon because it carried no
    // data.
    EXPECT_EQ(first, "pc   254: ");

    ASSERT_TRUE(gpssim::RemoveUnit("u"));
    // The unit object outlives its entry, notices the removal by itself and then answers nothing.
    EXPECT_FALSE(unit.IsPlugged());
    EXPECT_TRUE(Ask(254).empty());
}

// Stream buffer iterators keep zeros and white space, which formatted reading would skip. A file
// that cannot be opened gives an empty result.
Bytes_t ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(GpsUnit, KeepsRegionsAndRefusesPacketsAcrossA64KBlock) {
    EXPECT_EQ(Ask(75, {3, 0}), (std::vector<Frame_t>{{74, {0, 0}}}));
    // The first four bytes are the offset, low byte first: 0x0000FFFE is 65534. Two bytes from
    // there end exactly at 65536, the last place that still fits the block.
    EXPECT_TRUE(Ask(36, {0xFE, 0xFF, 0, 0, 1, 2}).empty());  // bytes 65534 and 65535
    EXPECT_TRUE(Ask(45, {3, 0}).empty());
    const Bytes_t kept = ReadAll(gpssim::RegionPath(gpssim::EntryPath("u"), 3));
    // The file reaches from offset zero to the last byte written, though only two bytes were sent.
    ASSERT_EQ(kept.size(), 65536u);
    EXPECT_EQ(kept[65534], 1);
    EXPECT_EQ(kept[65535], 2);

    Ask(75, {3, 0});
    // Offset 65535 plus two bytes would pass 65536, so the packet is refused with status 1.
    EXPECT_EQ(Ask(36, {0xFF, 0xFF, 0, 0, 1, 2}), (std::vector<Frame_t>{{74, {1, 0}}}));  // across the block
    EXPECT_TRUE(Ask(36, {0, 0, 0, 0, 1}).empty());  // the transfer is over: taken and left

    Change([](gpssim::UnitEntry_t& e) { e.faults.regionStatus = 5; });
    EXPECT_EQ(Ask(75, {3, 0}), (std::vector<Frame_t>{{74, {5, 0}}}));
}

TEST_F(GpsUnit, KeepsTheAviationDatabaseInBlocks) {
    EXPECT_EQ(Ask(10, {13, 0}), (std::vector<Frame_t>{{10, {12, 0}}}));
    Ask(27, {2, 0});
    const Bytes_t block(128, 0x77);
    // Offset 128 is the second block; the first is never sent and must read back as zeros.
    EXPECT_TRUE(Ask(36, Join({{128, 0, 0, 0}, block})).empty());
    EXPECT_EQ(Ask(36, Join({{0, 0, 0, 0}, Bytes_t(127, 1)})), (std::vector<Frame_t>{{37, {}}}));  // not a block
    // The refused 127 bytes of ones have left no trace in the first block.
    EXPECT_EQ(ReadAll(gpssim::AvdPath(gpssim::EntryPath("u"))), Join({Bytes_t(128, 0), block}));

    // D901 and D902 records for units that list them after A901.
    Change([](gpssim::UnitEntry_t& e) {
        e.protocols = "A010 A901 D902";
        e.avdInfo = gpssim::AvdInfo_t{1, 2, {1, 2, 3, 4, 5, 6, 7}, 8};
        e.taws = {{"ABCDEFGHIJ", 4}};
    });
    // The unit id leads, followed by 1 and 2 as four bytes each, the seven single bytes and the 8:
    // 20 bytes in all.
    const Bytes_t d901 = Join({{0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0, 2, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}, {8}});
    // An unused slot is nine zeros and 255. The D902 answer has three slots, so one entry leaves
    // two of these; its ten-letter name is cut to nine, with no closing zero.
    const Bytes_t none = Join({Bytes_t(9, 0), {255}});
    EXPECT_EQ(Ask(10, {14, 0}),
              (std::vector<Frame_t>{{38, Join({d901, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 4}, none, none})}}));
    Change([](gpssim::UnitEntry_t& e) { e.protocols = "A010 A901 D901"; });
    // With D901 listed the same entry is sent without the slots, although it still holds one.
    EXPECT_EQ(Ask(10, {14, 0}), (std::vector<Frame_t>{{38, d901}}));
}

}  // namespace
