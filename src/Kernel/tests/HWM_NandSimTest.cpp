// The NAND simulation file: renewal with its trailer and bad blocks, the
// files it keeps and the ones it refuses, flash physics of programs and
// erases, the one seeded generator behind every defect, and the power cut
// of tests.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "HWM_TestDevices.h"
#include "HWM_host_file.h"

namespace {

using hwmtest::GeometryOf;
using hwmtest::GetLe32;
using hwmtest::ReadFile;

// Statuses passed to the simulation's end hook, in order; empty after a start that worked. It lies
// at file scope because the hook is a plain function pointer and its lambda can capture nothing.
std::vector<int32_t> g_ends;

// Each test picks a simulation file in its own work folder, sets the defects and then starts the
// chip. The helpers look at the result from three sides: the file on disk, the mapped cells, and
// the bus commands.
class NandSim : public omb::KernelTest {
protected:
    void SetUp() override {
        omb::KernelTest::SetUp();
        g_ends.clear();
        // This hook returns instead of ending the process, so a test can go on to check what a
        // refused start left behind.
        HWM_nand_sim_set_end(+[](int32_t status) { g_ends.push_back(status); });
    }
    void TearDown() override {
        // The hook and the defect settings belong to the simulation, not to the fixture, and would
        // otherwise carry over into the next test.
        HWM_nand_sim_set_end(nullptr);
        HWM_nand_sim_set_defects(1, 0, 0);
        omb::KernelTest::TearDown();
    }
    // A file of ours holding only a trailer: its size is wrong for the
    // chip, so it is renewed as that chip (a cheap way to a small one).
    void TrailerOnly(uint32_t chip_id) {
        // The magic makes the file count as one of ours, and the missing data and spare areas make
        // its size wrong, which is what forces the renewal. The remaining bytes stay zero.
        std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
        hwmtest::PutLe32(trailer, HWM_NAND_TRAILER_ID, chip_id);
        hwmtest::PutLe32(trailer, HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
        std::ofstream(work_.Nand(), std::ios::binary)
            .write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    }
    // Reads the list from the file itself, not through the mapped view. The entries stand at the
    // start of the trailer as 16-bit words, low byte first: the bytes 0x09 0x00 give block 9. A
    // zero entry is unused.
    std::vector<uint16_t> BadList() const {
        const std::vector<uint8_t> t = ReadFile(work_.Nand(), hwmtest::FileSize(work_.Nand()) - HWM_NAND_TRAILER);
        std::vector<uint16_t> list;
        for (uint32_t i = 0; i < HWM_NAND_BAD_LIST; i++)
            list.push_back(static_cast<uint16_t>(t[2 * i] | t[2 * i + 1] << 8));
        return list;
    }
    // Asks for the status over the bus, as a driver would: the command first, then one data byte.
    uint8_t Status() {
        uint8_t status = 0;
        HWM_nand_cmd(0x70);
        HWM_nand_sim_read(&status, HWM_NAND_BUS_DATA, 1);
        return status;
    }
    // Erase through the bus: command, row address, confirm.
    uint8_t BusErase(uint32_t block) {
        HWM_nand_cmd(0x60);
        // The block number becomes a byte address, and only the row cycles are sent. With 8 KB
        // blocks, block 5 is address 5 << 13 = 40960.
        HWM_nand_addr(block << HWM_nand_sim.desc->blk_shift, HWM_nand_sim.desc->row_cycles, HWM_nand_sim.desc);
        HWM_nand_cmd(0xD0);
        return Status();
    }
    // Points straight at a block's cells, past all flash rules, so tests can set or inspect them.
    // Valid only after a start that worked, since the view is null after a refused one.
    uint8_t* Data(uint32_t block) { return HWM_nand_sim.view + size_t{block} * (1u << HWM_nand_sim.desc->blk_shift); }
    // The spare bytes of the whole chip follow its data, 16 for each page. With 16 pages to a
    // block, block 2 starts 2 * 16 * 16 = 512 bytes into that area.
    uint8_t* Spare(uint32_t block) {
        return HWM_nand_sim.view + HWM_nand_sim.size + size_t{block} * HWM_nand_sim.pages_per_blk * 16;
    }

    omb::WorkFolder work_{4096};
};

// True for an empty range as well, so callers that compute the length check separately that
// something is left to compare.
bool All(const uint8_t* p, size_t n, uint8_t v) {
    return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
}

TEST_F(NandSim, NewFileForTheDefaultChipHasItsTrailerAndBadBlocksAndIsErased) {
    HWM_nand_sim_set_defects(1, 1, 7);
    HWM_nand_sim_init();
    ASSERT_TRUE(g_ends.empty());
    const hwmtest::NandGeometry g = GeometryOf(HWM_NAND_DEFAULT_ID);
    // 64 MB of data (67108864), 16 spare bytes for each of the 131072 pages (2097152) and the 328
    // bytes of the trailer.
    EXPECT_EQ(g.file, 69206344u);
    EXPECT_EQ(hwmtest::FileSize(work_.Nand()), 69206344u);
    const std::vector<uint8_t> trailer = ReadFile(work_.Nand(), g.file - HWM_NAND_TRAILER);
    EXPECT_EQ(GetLe32(trailer, HWM_NAND_TRAILER_ID), 0x7600u);
    EXPECT_EQ(GetLe32(trailer, HWM_NAND_TRAILER_MAGIC), 0x32679431u);
    const std::vector<uint16_t> bad = BadList();
    // A chip of 4096 blocks gets 80 bad ones, at the front of the list. Since zero stands for an
    // unused entry, a drawn block number must not be 0.
    for (uint32_t i = 0; i < 80; i++) {
        EXPECT_NE(bad[i] & HWM_NAND_BAD_BLOCK_MASK, 0) << "never block 0";
        EXPECT_LT(bad[i] & HWM_NAND_BAD_BLOCK_MASK, 4096);
    }
    EXPECT_TRUE(std::all_of(bad.begin() + 80, bad.end(), [](uint16_t e) { return e == 0; }));
    // Every block must match its entry: an unlisted one is wholly erased, one with the zero-fill
    // flag is wholly zero, and another listed one is erased except for stray bytes.
    for (uint32_t b = 0; b < g.blocks; b++) {
        const auto entry = std::find_if(bad.begin(), bad.begin() + 80,
                                        [b](uint16_t e) { return (e & HWM_NAND_BAD_BLOCK_MASK) == b; });
        const size_t spare = size_t{g.pages_per_block} * 16;
        if (entry == bad.begin() + 80) {
            ASSERT_TRUE(All(Data(b), g.block_size, 0xFF)) << b;
            ASSERT_TRUE(All(Spare(b), spare, 0xFF)) << b;
        } else if (*entry & HWM_NAND_BAD_FILLS_ZERO) {
            EXPECT_TRUE(All(Data(b), g.block_size, 0x00)) << b;
            EXPECT_TRUE(All(Spare(b), spare, 0x00)) << b;
        } else {
            // The first 16 bytes of the data and of the spare area are left unchecked, because
            // their contents come from the generator.
            EXPECT_TRUE(All(Data(b) + 16, g.block_size - 16, 0xFF)) << b << ": stray bytes in the first 16 only";
            EXPECT_TRUE(All(Spare(b) + 16, spare - 16, 0xFF)) << b;
        }
    }
}

TEST_F(NandSim, UnknownChipIdOfOurFileIsRenewedAsTheDefaultChip) {
    // The magic is right and only the chip id is unknown, so the file may be rewritten, but not as
    // the chip it names.
    TrailerOnly(0x1234);
    HWM_nand_sim_init();
    EXPECT_TRUE(g_ends.empty());
    EXPECT_EQ(hwmtest::FileSize(work_.Nand()), 69206344u);
    // The chip id stands 8 bytes before the end of the file.
    EXPECT_EQ(GetLe32(ReadFile(work_.Nand(), 69206344 - 8, 4), 0), 0x7600u);
    ExpectAsserts(1);
}

TEST_F(NandSim, FileOfOursIsKeptWithItsChipAndContents) {
    hwmtest::MakeNandFile(work_.Nand(), 0x7300, {9});
    EXPECT_EQ(hwmtest::FileSize(work_.Nand()), 17301832u);
    // Two bytes written into the data area serve as a witness: a renewal would have erased them to
    // 0xFF.
    hwmtest::WriteAt(work_.Nand(), 5000, {0x12, 0x34});
    HWM_nand_sim_init();
    EXPECT_TRUE(g_ends.empty());
    EXPECT_EQ(HWM_nand_sim.size, 16u << 20);
    EXPECT_EQ(HWM_nand_sim.blocks, 1024);
    // The count follows the chip's size, not the list the file was made with: 20 for 1024 blocks,
    // the same share as 80 for 4096.
    EXPECT_EQ(HWM_nand_sim.bad_cnt, 20);
    EXPECT_EQ(HWM_nand_sim.view[5000], 0x12) << "not renewed";
    EXPECT_EQ(BadList()[0], 9);
    HWM_nand_sim_ale(0);
    HWM_nand_sim_cle(0);
    // The bus gives the upper byte of the chip id, so 0x7300 reads as 0x73.
    EXPECT_EQ(HWM_nand_read_id(), 0x73);
}

// Safety: the file is rewritten whole on renewal, so one that is not a
// simulation file, or that lies elsewhere or behind a link, is refused.
TEST_F(NandSim, FileThatIsNotOursOrNotInTheWorkFolderIsRefusedNotRenewed) {
    std::ofstream(work_.Nand()) << "some user file";
    HWM_nand_sim_init();
    EXPECT_EQ(g_ends, std::vector<int32_t>{HWM_NAND_SIM_FILE_STATUS});
    EXPECT_EQ(hwmtest::FileSize(work_.Nand()), 14u) << "left as it was";
    EXPECT_EQ(HWM_nand_sim.view, nullptr);

    std::string elsewhere = work_.Path() + "_elsewhere";
    std::filesystem::create_directory(elsewhere);
    const std::string outside = elsewhere + "/ombrel_nand.bin";
    // The file outside is a proper simulation file of full size, so its place is the one thing
    // left to refuse it for.
    hwmtest::MakeNandFile(outside, 0xE600, {}, false);
    const std::string link = work_.Path() + "/link.bin";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    std::filesystem::create_directory(work_.Path() + "/folder.bin");
    // The statuses are cleared for each path, so every one of them must be refused on its own, and
    // exactly once.
    for (const std::string& path : {outside, link, work_.Path() + "/folder.bin", std::string()}) {
        g_ends.clear();
        work_.SetNand(path);
        HWM_nand_sim_init();
        EXPECT_EQ(g_ends, std::vector<int32_t>{HWM_NAND_SIM_FILE_STATUS}) << path;
    }
    EXPECT_EQ(hwmtest::FileSize(outside), GeometryOf(0xE600).file);
    // This folder lies beside the work folder, not in it, so the test has to remove it itself.
    std::filesystem::remove_all(elsewhere);
}

// A renewed file is made whole beside the named one, its room taken first:
// short of room, the run ends naming the folder and the room needed (not
// on a fault at the first write into the map), and nothing is left in the
// folder, on a host file system with unnamed files or without.
TEST_F(NandSim, ARenewalShortOfRoomIsToldAndLeavesNothing) {
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit drops, to 1 MB against the 69206344 bytes needed. The hard limit is
    // kept, as an unprivileged process could not raise it again afterwards.
    const struct rlimit small = {1u << 20, before.rlim_max};
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the call fail with an error the simulation can report.
    void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
    for (int unnamed : {1, 0}) {
        SCOPED_TRACE(unnamed);
        g_ends.clear();
        HWM_host_file_set_unnamed(unnamed);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        HWM_nand_sim_init();
        // Restored before anything is checked, because the limit holds for every file this process
        // writes, the test's own output included.
        setrlimit(RLIMIT_FSIZE, &before);
        HWM_host_file_set_unnamed(1);
        EXPECT_EQ(g_ends, std::vector<int32_t>{HWM_NAND_SIM_FILE_STATUS});
        EXPECT_TRUE(DebugContains("nand sim: no room for the simulation file in " + work_.Path() +
                                  ": 69206344 bytes needed"));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work_.Path()))
            names.push_back(entry.path().filename().string());
        // Neither the named file nor a hidden one may remain; "image" is the folder's only other
        // entry.
        EXPECT_EQ(names, std::vector<std::string>{"image"});
    }
    signal(SIGXFSZ, xfsz);
}

// A program stores the AND of old and new word. A source that needs a one where the cell holds
// zero fails and leaves the cell alone: 0xFFFF0001 over 0x0000FFFF changes nothing. The sources
// 0xFFFFFFFF, 0x7FFFFFFF and 0xFFFF0000 pass in spite of such bits, and the AND is still what is
// stored: 0xFFFF0000 over 0x0000FFFF gives 0.
TEST_F(NandSim, ProgramsOnlyClearBitsExceptForTheFillWords) {
    hwmtest::MakeNandFile(work_.Nand(), 0xE600);
    HWM_nand_sim_set_defects(0, 0, 0);
    HWM_nand_sim_init();
    struct Case {
        uint32_t dst;
        uint32_t src;
        bool ok;
        uint32_t result;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0x12345678u, true, 0x12345678u}, {0x12345678u, 0x12345678u, true, 0x12345678u},
        {0x12345678u, 0x00000000u, true, 0x00000000u}, {0x00000000u, 0x00000001u, false, 0x00000000u},
        {0x0F0F0F0Fu, 0xFFFFFFFFu, true, 0x0F0F0F0Fu}, {0x0F0F0F0Fu, 0x7FFFFFFFu, true, 0x0F0F0F0Fu},
        {0x0000FFFFu, 0xFFFF0000u, true, 0x00000000u}, {0x0000FFFFu, 0xFFFF0001u, false, 0x0000FFFFu},
    };
    uint8_t* dst = Data(3);
    for (const Case& c : cases) {
        // The words are laid out low byte first by hand, so the cases mean the same on any host.
        for (int i = 0; i < 4; i++)
            dst[i] = static_cast<uint8_t>(c.dst >> (8 * i));
        uint8_t src[4];
        for (int i = 0; i < 4; i++)
            src[i] = static_cast<uint8_t>(c.src >> (8 * i));
        // Set back before each case, so that a failure seen afterwards belongs to this program.
        HWM_nand_sim.status = HWM_NAND_STS_READY;
        HWM_nand_sim_program(3, dst, src, 4);
        EXPECT_EQ(HWM_nand_sim.status, c.ok ? HWM_NAND_STS_READY : HWM_NAND_STS_FAILED) << std::hex << c.src;
        EXPECT_EQ(GetLe32(std::vector<uint8_t>(dst, dst + 4), 0), c.result) << std::hex << c.dst << " " << c.src;
    }
}

TEST_F(NandSim, BadBlocksRefuseDataTakeZerosAndFailTheirErase) {
    // The last entry names block 0 but is not zero because of its flag, so it is no unused entry.
    // Block 0 must work all the same, as its erase below shows.
    hwmtest::MakeNandFile(work_.Nand(), 0xE600, {5, 6 | HWM_NAND_BAD_FILLS_ZERO, 0 | HWM_NAND_BAD_FILLS_ZERO});
    HWM_nand_sim_set_defects(1, 1, 3);
    HWM_nand_sim_init();
    std::vector<uint8_t> ones(512, 0xA5);
    HWM_nand_sim_program(5, Data(5), ones.data(), 512);
    EXPECT_EQ(HWM_nand_sim.status, HWM_NAND_STS_FAILED);
    EXPECT_TRUE(All(Data(5), 512, 0xFF)) << "nothing programmed";
    std::vector<uint8_t> zeros(16, 0);
    HWM_nand_sim.status = HWM_NAND_STS_READY;
    // Zeros have to get through because the driver recognises a bad block by spare bytes that are
    // all zero; otherwise a failing block could not be marked.
    HWM_nand_sim_program(5, Spare(5), zeros.data(), 16);
    EXPECT_EQ(HWM_nand_sim.status, HWM_NAND_STS_READY) << "zeros may go anywhere";

    // The erase reports failure and still changes the cells: block 5 ends as ones with stray bytes
    // at its start, block 6 as zeros throughout, spare bytes included.
    EXPECT_EQ(BusErase(5), HWM_NAND_STS_FAILED);
    EXPECT_TRUE(All(Data(5) + 16, (8 << 10) - 16, 0xFF)) << "erased all the same";
    EXPECT_FALSE(All(Data(5), 16, 0xFF)) << "with stray bytes";
    EXPECT_EQ(BusErase(6), HWM_NAND_STS_FAILED);
    EXPECT_TRUE(All(Data(6), 8 << 10, 0x00));
    EXPECT_TRUE(All(Spare(6), 16 * 16, 0x00));
    EXPECT_EQ(BusErase(0), HWM_NAND_STS_READY) << "block 0 is never bad";
    EXPECT_TRUE(All(Data(0), 8 << 10, 0xFF));
    EXPECT_EQ(BusErase(7), HWM_NAND_STS_READY);
}

// Every defect comes from one generator: with the same seed a renewal
// and the programs after it repeat exactly; off, the chip is perfect.
TEST_F(NandSim, SeededDefectsRepeatExactlyAndCanBeSwitchedOff) {
    // What one seeded run leaves behind, copied out of the view because the next run renews the
    // file.
    struct Run {
        std::vector<uint16_t> bad;
        std::vector<uint8_t> stray;
        std::vector<uint8_t> programmed;
    };
    const std::vector<uint8_t> page(512, 0x3C);
    // The order matters. The short file forces a renewal, the seed must be set before the start
    // that draws the bad blocks, and the programs then go on from the same generator. Two runs are
    // alike only if they make the same calls.
    auto run = [&](uint32_t enabled, uint32_t seed) {
        TrailerOnly(0xE600);
        HWM_nand_sim_set_defects(enabled, 1, seed);
        HWM_nand_sim_init();
        Run r{BadList(), {}, {}};
        for (uint16_t e : r.bad) {
            // Unused entries and zero-filled blocks have no stray bytes to collect.
            if (e && !(e & HWM_NAND_BAD_FILLS_ZERO))
                r.stray.insert(r.stray.end(), Data(e), Data(e) + 16);
        }
        for (uint32_t p = 0; p < 64; p++) {
            uint8_t* dst = Data(100) + p * 512;
            HWM_nand_sim_program(100, dst, page.data(), 512);
            r.programmed.insert(r.programmed.end(), dst, dst + 512);
        }
        return r;
    };
    const Run first = run(1, 42);
    const Run again = run(1, 42);
    EXPECT_EQ(first.bad, again.bad);
    EXPECT_EQ(first.stray, again.stray);
    EXPECT_EQ(first.programmed, again.programmed);
    // Rests on at least one flipped bit turning up in these 64 pages with seed 42; another seed or
    // fewer pages may not show one.
    EXPECT_NE(first.programmed, std::vector<uint8_t>(64 * 512, 0x3C)) << "programs flip a bit now and then";
    EXPECT_NE(run(1, 43).bad, first.bad);

    const Run off = run(0, 42);
    EXPECT_EQ(off.bad, std::vector<uint16_t>(HWM_NAND_BAD_LIST, 0));
    EXPECT_EQ(off.programmed, std::vector<uint8_t>(64 * 512, 0x3C));
}

TEST_F(NandSim, BusReadsPageDataThenItsSpareBytes) {
    hwmtest::MakeNandFile(work_.Nand(), 0xE600);
    HWM_nand_sim_set_defects(0, 0, 0);
    HWM_nand_sim_init();
    const std::vector<uint8_t> data = hwmtest::Pattern(512, 1);
    const std::vector<uint8_t> spare = hwmtest::Pattern(16, 2);
    // Copied straight into the cells, so this test depends on the read path alone and not on
    // programming.
    std::copy(data.begin(), data.end(), Data(2) + 512);
    std::copy(spare.begin(), spare.end(), Spare(2) + 16);
    HWM_nand_cmd(0x00);
    // Address 16896 is the second page of block 2, whose spare bytes start 16 into that block's
    // spare area.
    HWM_nand_addr(2 * 8192 + 512, HWM_nand_sim.desc->addr_cycles, HWM_nand_sim.desc);
    std::vector<uint8_t> got_data(512), got_spare(16);
    HWM_nand_sim_read(got_data.data(), HWM_NAND_BUS_DATA, 512);
    // No new command or address is sent: the read goes on where the first one stopped, past the
    // page's 512 bytes into its spare bytes.
    HWM_nand_sim_read(got_spare.data(), HWM_NAND_BUS_DATA, 16);
    EXPECT_EQ(got_data, data);
    EXPECT_EQ(got_spare, spare);

    HWM_nand_cmd(0x90);
    HWM_nand_addr(0, 1, nullptr);
    // Preset to 0xFF so that the zero in the first byte is known to come from the chip. The id
    // arrives low byte first: 0xE600 gives 0x00, then 0xE6.
    uint8_t id[2] = {0xFF, 0xFF};
    HWM_nand_sim_read(id, HWM_NAND_BUS_DATA, 2);
    EXPECT_EQ(id[0], 0x00);
    EXPECT_EQ(id[1], 0xE6);

    HWM_nand_sim_cle(1);
    HWM_nand_sim_ale(1);  // both latch lines at once
    HWM_nand_sim_ale(0);
    HWM_nand_sim_cle(0);
    ExpectAsserts(1);
}

// A power cut after two writes: the third is torn (a first part of its
// data and spare bytes programmed), and the chip then refuses every
// program and erase until it is started again; a cut erase leaves only a
// first part of its block erased.
TEST_F(NandSim, APowerCutTearsTheNextWriteAndStopsTheChip) {
    TrailerOnly(0xE600);
    // Defects are off, so every one or zero found in the cells comes from the writes and the cut,
    // not from a flipped bit.
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_devices_init();
    HWM_nand_init(0);
    HWM_nand_flash_type* flash = &HWM_nand_flash;
    const std::vector<uint8_t> zeros(512, 0);
    // An erase counts as a write too: the program and the erase below use up the two allowed, and
    // the next program is the one that is torn. It is not counted itself.
    HWM_nand_sim_set_power_cut(2, 99);
    EXPECT_EQ(HWM_nand_program(flash, 0, 528, zeros.data(), zeros.data()), ERR_NO_ERR);
    EXPECT_EQ(HWM_nand_erase_block(flash, 3u << 13, 1), ERR_NO_ERR);
    EXPECT_EQ(HWM_nand_sim_power_cut(), 0u);
    EXPECT_EQ(HWM_nand_program(flash, 512, 528, zeros.data(), zeros.data()), ERR_IO);
    EXPECT_EQ(HWM_nand_sim_power_cut(), 1u);
    EXPECT_EQ(HWM_nand_sim_write_ops(), 2u);
    // data then spare: zeros up to where the cut came, ones after it
    std::vector<uint8_t> got(HWM_nand_sim.view + 512, HWM_nand_sim.view + 1024);
    got.insert(got.end(), Spare(0) + 16, Spare(0) + 32);
    // The page was erased and only zeros are programmed, so the first 0xFF marks where the cut
    // came. It may be 0, with nothing programmed at all, but never the full 528 bytes.
    const size_t programmed = static_cast<size_t>(std::find(got.begin(), got.end(), 0xFF) - got.begin());
    EXPECT_LT(programmed, 528u);
    EXPECT_TRUE(All(got.data() + programmed, got.size() - programmed, 0xFF));

    EXPECT_EQ(HWM_nand_program(flash, 4096, 512, zeros.data(), nullptr), ERR_IO);
    EXPECT_TRUE(All(HWM_nand_sim.view + 4096, 512, 0xFF)) << "nothing reaches the cells any more";
    EXPECT_EQ(HWM_nand_erase_block(flash, 0, 1), ERR_IO);
    // The first program filled this page with zeros, so an erase that took effect would show as
    // ones.
    EXPECT_TRUE(All(Data(0), 512, 0x00)) << "nor does an erase";

    // Starting the simulation again clears the cut but keeps the file and its contents. The
    // driver's own state is left as it is.
    HWM_nand_sim_init();  // the next boot
    EXPECT_EQ(HWM_nand_sim_power_cut(), 0u);
    EXPECT_EQ(HWM_nand_program(flash, 4096, 512, zeros.data(), nullptr), ERR_NO_ERR);
    // The block is cleared by hand first, so that erased bytes stand out from those the cut erase
    // never reached.
    std::memset(Data(5), 0, 8192);
    std::memset(Spare(5), 0, 16 * 16);
    // With a count of 0 the very next write is the torn one.
    HWM_nand_sim_set_power_cut(0, 7);
    EXPECT_EQ(HWM_nand_erase_block(flash, 5u << 13, 1), ERR_IO);
    std::vector<uint8_t> block(Data(5), Data(5) + 8192);
    block.insert(block.end(), Spare(5), Spare(5) + 256);
    // Data and spare bytes are searched as one run of 8192 + 256 bytes, because the cut can fall
    // in either.
    const size_t erased = static_cast<size_t>(std::find(block.begin(), block.end(), 0x00) - block.begin());
    EXPECT_LT(erased, block.size());
    EXPECT_TRUE(All(block.data() + erased, block.size() - erased, 0x00)) << "the rest as it was";
    // Passes on whatever count was reached, so this test does not fix how many checks the refused
    // writes raise.
    ExpectAsserts(UTL_assert_stats.asserts);  // the driver's checks of the refused writes
}

}  // namespace
