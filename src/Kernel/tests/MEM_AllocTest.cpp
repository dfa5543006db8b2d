// The simulated RAM, its frame table, frame runs with their fill patterns,
// and translation between virtual, physical and host addresses.
#include "OMB_testkit.h"

#include <vector>

#include "HWM_pwrp.h"
#include "MEM_TestFile.h"
#include "MEM_prv.h"

namespace {

using omb::Log;
using omb::LogLines;

// Runs the frame allocator, the address conversions and page reclaim over the simulated RAM. A
// frame's place n in MEM_frame_table fixes its addresses: MEM_ram_base + n * 4096 on the host and
// 0xA0000000 + n * 4096 physically. Used-frame counts are mostly compared with one read at the
// start of the test, because the fixture already holds frames. The last two tests take every
// frame, one with cached pages to get back and one without.
class MemAlloc : public omb::KernelTest {};

bool Filled(const uint8_t* p, size_t n, uint8_t value) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] != value)
            return false;
    }
    return true;
}

// n must be a multiple of 4, or the last memcpy reads past the range.
bool FilledWords(const uint8_t* p, size_t n, uint32_t word) {
    for (size_t i = 0; i < n; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        if (w != word)
            return false;
    }
    return true;
}

// The subtraction counts table entries, not bytes, so page must point into MEM_frame_table:
// &MEM_frame_table[10] gives 10.
uint32_t FrameOf(const MEM_page_type* page) { return static_cast<uint32_t>(page - MEM_frame_table); }

// Rounds both ends up. The table starts at offset 0x1407F40, inside frame 5127, which already
// counts as one of the low frames; rounding the start up to frame 5128 keeps it from being counted
// twice. A partly filled last frame does count.
uint32_t TableFrames() {
    const size_t start = MEM_FRAME_TABLE_PHYS - MEM_PHYS_BASE;
    const size_t end = start + size_t{MEM_frame_count} * sizeof(MEM_page_type);
    return static_cast<uint32_t>((end + 4095) / 4096 - (start + 4095) / 4096);
}

TEST_F(MemAlloc, PowerUpCountsTheLowFramesAndTheFrameTableAsUsed) {
    HWM_pwrp_mem_init(HWM_MEM_SIZE);  // afresh: the fixture's task took a stack since
    ASSERT_NE(MEM_ram_base, nullptr);
    EXPECT_EQ(MEM_ram_size, 0x4000000u);
    EXPECT_EQ(MEM_frame_count, 16384u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(MEM_frame_table), MEM_ram_base + 0x1407F40);
    EXPECT_EQ(MEM_frames_used(), 5128u + TableFrames());
    EXPECT_EQ(MEM_frame_table[0].flags, MEM_PG_RESERVED);
    EXPECT_EQ(MEM_frame_table[5127].flags, MEM_PG_RESERVED);
    EXPECT_EQ(MEM_frame_table[5128].flags, MEM_PG_RESERVED) << "the first whole frame of the table";
    EXPECT_EQ(MEM_frame_table[5128 + TableFrames()].flags, 0);
    // The answer is yes only while a frame would be left over: with 100 free, a request for 99
    // passes and one for 100 does not.
    EXPECT_TRUE(MEM_pages_available(16384 - MEM_frames_used() - 1));
    EXPECT_FALSE(MEM_pages_available(16384 - MEM_frames_used()));
}

TEST_F(MemAlloc, FrameIsFilledWithCcWhenTakenAndDeadDeadWhenFreed) {
    const uint32_t used = MEM_frames_used();
    MEM_page_type* page = MEM_page_alloc();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->flags, MEM_PG_ALLOCATED);
    EXPECT_EQ(page->kaddr, MEM_ram_base + size_t{FrameOf(page)} * 4096);
    EXPECT_EQ(MEM_page_phys(page), 0xA0000000u + FrameOf(page) * 4096);
    EXPECT_TRUE(Filled(page->kaddr, 4096, 0xCC));
    EXPECT_EQ(MEM_frames_used(), used + 1);

    // Kept before the free, which clears page->kaddr; the fill pattern could not be found
    // afterwards.
    uint8_t* bytes = page->kaddr;
    MEM_page_free(page);
    EXPECT_TRUE(FilledWords(bytes, 4096, 0xDEADDEADu));
    EXPECT_EQ(page->flags, 0);
    EXPECT_EQ(page->kaddr, nullptr);
    EXPECT_EQ(MEM_frames_used(), used);
}

TEST_F(MemAlloc, RunsStartOnMultiplesOfTheirAlignmentAndAreFilled) {
    struct Case {
        uint32_t n, align, step;
    };
    // step is the alignment in frames: 0x10000 / 4096 = 16 and 0x20000 / 4096 = 32. Alignments 0
    // and 4096 both allow any frame. The length need not be a multiple of the alignment, as the
    // run of 5 on a 32-frame boundary shows.
    for (const Case c : {Case{1, 0, 1}, Case{3, 4096, 1}, Case{16, 0x10000, 16}, Case{5, 0x20000, 32},
                         Case{256, 0x100000, 256}}) {
        SCOPED_TRACE(c.align);
        const uint32_t used = MEM_frames_used();
        MEM_page_type* first = MEM_pages_alloc(c.n, c.align);
        ASSERT_NE(first, nullptr);
        // Testing the frame number is enough, since the RAM's physical base is itself a multiple
        // of each alignment used here.
        EXPECT_EQ(FrameOf(first) % c.step, 0u);
        for (uint32_t i = 0; i < c.n; i++) {
            EXPECT_EQ(first[i].flags, MEM_PG_ALLOCATED);
            EXPECT_EQ(first[i].kaddr, first->kaddr + size_t{i} * 4096);
        }
        EXPECT_TRUE(Filled(first->kaddr, size_t{c.n} * 4096, 0xCC));
        EXPECT_EQ(MEM_frames_used(), used + c.n);
        // A run is given back frame by frame; each of its entries is allocated in its own right.
        for (uint32_t i = 0; i < c.n; i++)
            MEM_page_free(&first[i]);
        EXPECT_EQ(MEM_frames_used(), used);
    }
}

TEST_F(MemAlloc, RunSearchResumesAtTheNextAlignedCandidateAfterAUsedFrame) {
    // Taken and freed at once, only to learn where an aligned run of 16 fits.
    MEM_page_type* run = MEM_pages_alloc(16, 0x10000);
    ASSERT_NE(run, nullptr);
    const uint32_t base = FrameOf(run);
    for (uint32_t i = 0; i < 16; i++)
        MEM_page_free(&run[i]);
    // Blocks the fourth frame of that place, so the next search meets a used frame in the middle
    // of its candidate.
    MEM_page_type* blocker = MEM_page_alloc_at(MEM_ram_base + size_t{base + 3} * 4096, 1, 1);
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(FrameOf(blocker), base + 3);

    MEM_page_type* next = MEM_pages_alloc(16, 0x10000);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(FrameOf(next), base + 16) << "not base + 4, behind the used frame";
    // Frames base to base + 2 and base + 4 to base + 15 are still free, yet an unaligned request
    // passes them over and continues behind the run just taken.
    MEM_page_type* small = MEM_pages_alloc(2, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(FrameOf(small), base + 32) << "the search starts at the hint";
}

TEST_F(MemAlloc, FrameAtAnAddressIsTakenOnlyWhenFree) {
    MEM_page_type* page = MEM_page_alloc();
    ASSERT_NE(page, nullptr);
    uint8_t* where = page->kaddr + 4096;
    // The test needs the neighbouring frame free; an earlier allocation could have left it in use.
    ASSERT_EQ(MEM_frame_table[FrameOf(page) + 1].flags, 0);
    MEM_page_type* at = MEM_page_alloc_at(where, 1, 1);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->kaddr, where);
    EXPECT_TRUE(Filled(where, 4096, 0xCC));

    EXPECT_EQ(MEM_page_alloc_at(where, 1, 1), nullptr) << "taken";
    EXPECT_EQ(MEM_page_alloc_at(MEM_ram_base + MEM_ram_size, 1, 1), nullptr) << "outside the RAM";
    EXPECT_EQ(MEM_page_alloc_at(nullptr, 2, 0), nullptr) << "one frame at a time";
    // Without an address, and with 0 as the last argument, the call takes a free frame of its own
    // choice.
    MEM_page_type* any = MEM_page_alloc_at(nullptr, 1, 0);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->flags, MEM_PG_ALLOCATED);
    ExpectAsserts(5);  // each refusal is reported where it is found and as a failed allocation
}

TEST_F(MemAlloc, ReservedAndFreeFramesAreNotFreedAgain) {
    const uint32_t used = MEM_frames_used();
    MEM_page_free(&MEM_frame_table[10]);
    MEM_page_type* page = MEM_page_alloc();
    MEM_page_free(page);
    MEM_page_free(page);
    // Neither the reserved frame nor the second free lowered the count; a count that dropped twice
    // would promise a frame that does not exist.
    EXPECT_EQ(MEM_frames_used(), used);
    EXPECT_EQ(MEM_frame_table[10].flags, MEM_PG_RESERVED);
    ExpectAsserts(2);
}

TEST_F(MemAlloc, FramesAndKernelAddressesConvertBothWays) {
    MEM_page_type* page = MEM_page_alloc();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(MEM_virt_to_page(page->kaddr), page);
    EXPECT_EQ(MEM_page_address(page), page->kaddr);
    EXPECT_EQ(MEM_phys_to_host(MEM_page_phys(page)), page->kaddr);
    // Host and physical conversions keep the offset within a page, whereas MEM_virt_to_page
    // accepts only the start of a frame.
    EXPECT_EQ(MEM_host_to_phys(page->kaddr + 5), MEM_page_phys(page) + 5);

    EXPECT_EQ(MEM_host_to_phys(&page), 0u) << "not in the RAM";
    // The last address below the RAM, then the first one past its 64 MB: 0xA0000000 + 0x4000000.
    EXPECT_EQ(MEM_phys_to_host(0x9FFFFFFFu), nullptr);
    EXPECT_EQ(MEM_phys_to_host(0xA4000000u), nullptr);
    EXPECT_EQ(MEM_virt_to_page(page->kaddr + 1), nullptr) << "misaligned";
    EXPECT_EQ(MEM_virt_to_page(&page), nullptr) << "outside";
    // Five conversions fail above but only two failed checks are counted, so callers have to test
    // the result.
    ExpectAsserts(2);
}

TEST_F(MemAlloc, RamAddressesTranslateToThemselvesWhateverTheTablesHold) {
    // With all entries zero, a lookup that used the table could not find the RAM.
    std::vector<uint32_t> empty(MEM_L1_ENTRIES, 0);
    EXPECT_EQ(MEM_translate_addr(0xA0001234u, empty.data()), 0xA0001234u);
    EXPECT_EQ(MEM_translate_addr(0xA3FFFFFFu, empty.data()), 0xA3FFFFFFu);
    EXPECT_EQ(MEM_translate_addr(0x10000000u, empty.data()), 0u);
    // The top 12 bits choose first-level entry 0x481 and the low 20 bits, 0x23456, are the offset
    // in its section.
    EXPECT_EQ(MEM_translate_addr(0x48123456u, MEM_l1_tables[0]), 0x48123456u) << "a section";
    ExpectAsserts(1);
}

TEST_F(MemAlloc, SmallAndLargePagesTranslateAndContiguousRunsEndAtTheFirstBreak) {
    uint32_t* pte = MEM_pte_table_get(&MEM_spaces[0], 0x20000000u);
    ASSERT_NE(pte, nullptr);
    MEM_page_type* run = MEM_pages_alloc(2, 0);
    MEM_page_type* other = MEM_pages_alloc(2, 0);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(other, nullptr);
    // The low two bits give the kind of entry: 2 for a small page, 1 for a large one.
    pte[0] = MEM_page_phys(&run[0]) | 0xFF0 | 2;
    pte[1] = MEM_page_phys(&run[1]) | 0xFF0 | 2;
    // The second frame of the other run is used on purpose: its first could directly follow
    // run[1], and then there would be no break.
    pte[2] = MEM_page_phys(&other[1]) | 0xFF0 | 2;
    for (uint32_t i = 16; i < 32; i++)
        pte[i] = 0xA2000000u | 0x1000 | 0xFF0 | 1;  // a large page of 64 KB: sixteen equal entries
    EXPECT_EQ(MEM_virt_to_phys(0x20001010u), MEM_page_phys(&run[1]) + 0x10);
    // Page 0x1A falls in the large group, so the whole 16-bit offset 0xABCD is added to its 64 KB
    // base.
    EXPECT_EQ(MEM_virt_to_phys(0x2001ABCDu), 0xA200ABCDu);
    EXPECT_EQ(MEM_virt_to_host(0x20000004u), run->kaddr + 4);

    uint32_t out = 0;
    // From 0x800 into the first page, 0x800 bytes remain there and 4096 follow in the second; the
    // third page lies elsewhere, which ends the run before the length asked for.
    MEM_contiguous_length(0x20000800u, 3 * 4096, &out);
    EXPECT_EQ(out, 0x800u + 4096u);
    // A request that ends before any break is answered with its own length.
    MEM_contiguous_length(0x20000800u, 0x700, &out);
    EXPECT_EQ(out, 0x700u);
    EXPECT_EQ(MEM_phys_to_virt(MEM_page_phys(&run[1]) + 8, 0x20000000u), 0x20001008u);
    EXPECT_EQ(MEM_phys_to_virt(0xA0001000u, 0), 0xA0001000u) << "low kernel memory";
}

TEST_F(MemAlloc, ProcessSlotsOfVirtualAddresses) {
    struct Case {
        uint32_t addr, space;
    };
    // Below 0x30000000, slots of 0x2000000 bytes start at 0x100000: slot = (addr - 0x100000) /
    // 0x2000000 + 1. For 0x2100000 that is 1 + 1 = 2. Addresses under 0x100000 or from 0x30000000
    // up belong to space 0.
    for (const Case c : {Case{0, 0}, Case{0xFFFFF, 0}, Case{0x100000, 1}, Case{0x20FFFFF, 1}, Case{0x2100000, 2},
                         Case{0x2FFFFFFF, 24}, Case{0x30000000, 0}, Case{0xA0000000u, 0}}) {
        EXPECT_EQ(MEM_addr_to_space(c.addr), c.space) << std::hex << c.addr;
    }
}

// Frames that only hold clean cached pages are got back from the cache.
TEST_F(MemAlloc, AllocationWithNoFreeFrameReclaimsTheOldestCachedPages) {
    memtest::TestFile f(64 * 4096);
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 0, 16), ERR_NO_ERR);
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 16, 16), ERR_NO_ERR);
    // The loop stops as soon as no frame is free, so none of the cached pages has been reclaimed
    // yet.
    while (MEM_frames_used() < MEM_frame_count)
        ASSERT_NE(MEM_page_alloc(), nullptr);

    MEM_page_type* page = MEM_page_alloc();
    ASSERT_NE(page, nullptr);
    // 32 pages were cached by the two reads, and 32 - 10 = 22 stay.
    EXPECT_EQ(f.rec()->nr_pages, 22u) << "ten pages were reclaimed";
    for (uint32_t i = 0; i < 10; i++)
        EXPECT_EQ(MEM_page_cache_find(f.rec(), i), nullptr) << i;
    MEM_page_type* kept = MEM_page_cache_find(f.rec(), 10);
    ASSERT_NE(kept, nullptr);
    // A successful find takes a reference, which has to be given back.
    MEM_page_put(kept);
}

// With nothing to reclaim the allocator gives up after its bounded
// retries, one tick apart.
TEST_F(MemAlloc, AllocationFailsAfterItsRetriesWhenNothingCanBeReclaimed) {
    // Static because the task entry is a plain function pointer and its lambda can capture
    // nothing.
    static MEM_page_type* result;
    // Not null, so the null seen at the end must come from the allocation.
    result = reinterpret_cast<MEM_page_type*>(1);
    // The task is started while frames are left and waits for its event; only then is the RAM used
    // up.
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          TSK_pvg_wait_evnt(&bits);
                          result = MEM_page_alloc();
                          Log("done");
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 20}});
    while (MEM_frames_used() < MEM_frame_count)
        ASSERT_NE(MEM_page_alloc(), nullptr);
    StartScheduling();
    Send(5);
    // The task waits through 299 ticks, so 298 must not yet bring it back. Those 299 rounds and
    // the final failure make up the 300 asserts below.
    TickIdle(298);
    EXPECT_TRUE(LogLines().empty());
    TickIdle(1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"done"});
    EXPECT_EQ(result, nullptr);
    // Every round reports the reclaim that found nothing; the allocation
    // reports its failure.
    ExpectAsserts(300);
}

}  // namespace
