// unity: alone (file-local names that another source of its target defines too)
// Regions, translation tables, file and anonymous mappings, faults,
// unmapping and the release of a process's address space.
#include "OMB_testkit.h"

#include <algorithm>

#include "FIL_perm.h"
#include "MEM_TestFile.h"
#include "MEM_rgn.h"

namespace {

using memtest::PatternByte;
using memtest::TestFile;
using omb::Log;
using omb::LogLines;

// Follows mappings from request to release: MEM_filemap_mmap makes the pages present through
// faults, and mem_unmap or MEM_release_addr_space takes entries, records and frames away again. An
// anonymous mapping is known to its caller by its virtual address, a file mapping by the kernel
// address of its consecutive frames, and mem_unmap wants that same value back. Most tests work in
// space 0; the last runs a task in space 1. Results are checked in the raw table entries, the
// counters in MEM_spaces and the reference counts.
class MemMap : public omb::KernelTest {};

constexpr uint32_t kRead = MEM_PROT_READ;
constexpr uint32_t kReadWrite = MEM_PROT_READ | MEM_PROT_WRITE;
constexpr uint32_t kPrivate = MEM_MAP_PRIVATE | MEM_MAP_LOCKED;

// The mapping calls return an address or an error code in one address-sized value. Going through
// the signed type before narrowing keeps the sign of the code.
int32_t Code(uintptr_t r) { return static_cast<int32_t>(static_cast<intptr_t>(r)); }

// Gives 0 both for an empty entry and for a missing second-level table, so a test for 0 means "not
// mapped" without telling which.
uint32_t Entry(uint32_t space, uint32_t vaddr) {
    const uint32_t* pte = MEM_pte_lookup(MEM_l1_tables[space], vaddr);
    return pte ? *pte : 0;
}

TEST_F(MemMap, PowerUpMapsTheBoardRegionsAndSelectsSpaceZero) {
    EXPECT_EQ(MEM_cur_table, 0u);
    struct Row {
        uint32_t slot, entry;
    };
    // A slot is the virtual address divided by 1 MB, and the top 12 bits of its entry name the
    // physical section. They are equal in each row, since these regions are mapped onto
    // themselves.
    const Row rows[] = {
        {0x000, 0x00000C42u},  // the page at 0, one section
        {0x480, 0x48000C42u},  // the board's devices, domain 2
        {0x5FF, 0x5FF00C42u},
        {0xA00, 0xA0001E0Eu},  // the RAM onto itself: bufferable, cacheable, read/write
        {0xA3F, 0xA3F01E0Eu},
    };
    for (uint32_t space : {0u, 1u, 24u}) {
        // The RAM fills 64 slots, 0xA00 to 0xA3F; the empty neighbours checked below show that
        // neither range runs over.
        for (const Row& r : rows)
            EXPECT_EQ(MEM_l1_tables[space][r.slot], r.entry) << space << " " << std::hex << r.slot;
        EXPECT_EQ(MEM_l1_tables[space][0x47F], 0u);
        EXPECT_EQ(MEM_l1_tables[space][0x600], 0u);
        EXPECT_EQ(MEM_l1_tables[space][0xA40], 0u) << "past the 64 MB";
    }
    EXPECT_EQ(MEM_l1_tables[0][0x280], 0x28000C42u) << "in space 0 only";
    EXPECT_EQ(MEM_l1_tables[1][0x280], 0u);
    EXPECT_EQ(MEM_translate_addr(0x5FFFFFFCu, MEM_l1_tables[0]), 0x5FFFFFFCu);
    EXPECT_EQ(MEM_translate_addr(0x28000010u, MEM_l1_tables[0]), 0x28000010u);
}

TEST_F(MemMap, StackRegionsReachEverySpaceAndUserRegionsOnlyTheirOwn) {
    const uintptr_t stack = MEM_rgn_map(3, 0x61500000u, 8192, 11, 0x111);
    ASSERT_FALSE(SYS_IS_ERR_PTR(stack));
    // The result is a host address in the simulated RAM; its physical form is what the tables must
    // hold.
    const uint32_t phys = MEM_host_to_phys(reinterpret_cast<void*>(stack));
    ASSERT_NE(phys, 0u);
    for (uint32_t space = 0; space < MEM_MAX_SPACES; space++) {
        EXPECT_EQ(MEM_walk(MEM_l1_tables[space], 0x61500010u), phys + 0x10) << space;
        EXPECT_EQ(MEM_walk(MEM_l1_tables[space], 0x61501000u), phys + 4096) << space;
        // 0xAAE is 0xAA0 for the access rights, 0xC for cacheable and bufferable, and 2 for a
        // small page. Read/write differs only in the rights: 0xFF0 gives 0xFFE.
        EXPECT_EQ(Entry(space, 0x61500000u) & 0xFFF, 0xAAEu) << "read-only small page";
    }

    // Half a page is asked for, but an entry covers a whole one.
    const uintptr_t user = MEM_rgn_map(3, 0x61600000u, 2048, 3, 0x700);
    ASSERT_FALSE(SYS_IS_ERR_PTR(user));
    EXPECT_EQ(MEM_walk(MEM_l1_tables[3], 0x61600000u), MEM_host_to_phys(reinterpret_cast<void*>(user)));
    EXPECT_EQ(Entry(3, 0x61600000u) & 0xFFF, 0xFFEu) << "read/write for its owner";
    EXPECT_EQ(MEM_walk(MEM_l1_tables[4], 0x61600000u), 0u);

    EXPECT_TRUE(SYS_IS_ERR_PTR(MEM_rgn_map(3, 0x61600000u, 4096, 3, 0x700))) << "already mapped";
    ExpectAsserts(1);
}

TEST_F(MemMap, AnonymousMappingIsPresentAndReturnsItsStart) {
    const uint32_t used = MEM_frames_used();
    // 12278 bytes are rounded up to three pages, so the mapping ends at 0x20003000.
    const uintptr_t a = MEM_filemap_mmap(nullptr, 0, 3 * 4096 - 10, 0, kReadWrite, kPrivate);
    ASSERT_EQ(a, 0x20000000u);
    const MEM_proc_space_type& s = MEM_spaces[0];
    EXPECT_EQ(s.map_count, 1);
    EXPECT_EQ(s.rss, 3u);
    EXPECT_EQ(s.total_vm, 3);
    EXPECT_EQ(s.locked_vm, 3);
    // One fault for each page: the pages are brought in during the call, not at first use.
    EXPECT_EQ(s.maj_flt, 3);
    for (uint32_t i = 0; i < 3; i++) {
        const uint8_t* p = MEM_virt_to_host(0x20000000u + i * 4096);
        ASSERT_NE(p, nullptr);
        // Anonymous pages keep the allocator's fill pattern; a caller must not expect zeros.
        EXPECT_EQ(p[0], 0xCC);
        EXPECT_EQ(Entry(0, 0x20000000u + i * 4096) & 0xFFF, 0xFFEu);
    }
    // The last byte still belongs to the mapping, while its end address, 0x20003000, does not.
    MEM_vma_type* vma = MEM_find_vma(&MEM_spaces[0], 0x20002FFFu);
    ASSERT_NE(vma, nullptr);
    EXPECT_EQ(vma->start, 0x20000000u);
    EXPECT_EQ(vma->end, 0x20003000u);
    EXPECT_EQ(vma->flags, 0x2073u);

    const uintptr_t b = MEM_filemap_mmap(nullptr, 0, 4096, 0, kReadWrite, kPrivate);
    // 0x20003000 stays unmapped, so running off the end of the first mapping faults instead of
    // reaching the second.
    EXPECT_EQ(b, 0x20004000u) << "one unmapped page between placed mappings";

    EXPECT_EQ(mem_unmap(a, 3 * 4096), ERR_NO_ERR);
    EXPECT_EQ(mem_unmap(b, 4096), ERR_NO_ERR);
    EXPECT_EQ(MEM_virt_to_host(0x20000000u), nullptr);
    EXPECT_EQ(s.map_count, 0);
    EXPECT_EQ(s.rss, 0u);
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    EXPECT_EQ(MEM_frames_used(), used) << "pages and their second-level table went back";
}

TEST_F(MemMap, AnonymousMappingOnA64KbBoundaryGetsLargePages) {
    const uintptr_t a = MEM_filemap_mmap(nullptr, 0x20100000u, 0x10000, 0, kReadWrite, kPrivate);
    ASSERT_EQ(a, 0x20100000u);
    const uint32_t first = Entry(0, 0x20100000u);
    EXPECT_EQ(first & 3, 1u);
    // The frame's low 16 bits are clear, so the physical side starts on a 64 KB boundary too. What
    // remains is 0x1000, 0xFF0, 0xC and the large-page type 1.
    EXPECT_EQ(first & 0xFFFF, 0x1FFDu);
    for (uint32_t i = 1; i < 16; i++)
        EXPECT_EQ(Entry(0, 0x20100000u + i * 4096), first);
    EXPECT_EQ(MEM_spaces[0].rss, 16u);
    EXPECT_EQ(MEM_virt_to_phys(0x2010ABCDu), (first & 0xFFFF0000u) + 0xABCD);

    // Removing one page splits the group first.
    const uintptr_t b = MEM_filemap_mmap(nullptr, 0x20200000u, 0x10000, 0, kReadWrite, kPrivate);
    ASSERT_EQ(b, 0x20200000u);
    // All sixteen entries describe the same large page, so clearing one alone would leave fifteen
    // that still cover the removed part. They become small pages first.
    EXPECT_EQ(mem_unmap(b, 4096), ERR_NO_ERR);
    EXPECT_EQ(Entry(0, 0x20200000u), 0u);
    EXPECT_EQ(Entry(0, 0x20201000u) & 3, 2u);
    // The record was cut at the front: it now starts one page later, and the other 0xF000 bytes
    // are removed with a second call.
    EXPECT_EQ(MEM_find_vma(&MEM_spaces[0], 0x20201000u)->start, 0x20201000u);
    EXPECT_EQ(mem_unmap(0x20201000u, 0xF000), ERR_NO_ERR);
    // These are the sixteen pages of the first mapping, which is still in place.
    EXPECT_EQ(MEM_spaces[0].rss, 16u);
}

TEST_F(MemMap, SixteenConsecutiveFramesFromA64KbBoundaryBecomeOneLargePage) {
    uint32_t* pte = MEM_pte_table_get(&MEM_spaces[0], 0x20300000u);
    ASSERT_NE(pte, nullptr);
    // One frame more than a large page needs, so that run[1] to run[16] can later serve as sixteen
    // consecutive frames off the boundary.
    MEM_page_type* run = MEM_pages_alloc(17, 0x10000);
    ASSERT_NE(run, nullptr);
    for (uint32_t i = 0; i < 16; i++)
        MEM_set_pte(&pte[i], MEM_mk_pte(&run[i], MEM_VM_READ | MEM_VM_WRITE, 0));
    // The group's shared value: the first frame's address, with type 1 in place of the 2 of the
    // small entries.
    const uint32_t large = MEM_page_phys(run) | 0x1000 | 0xFFC | 1;
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(pte[i], large) << i;

    MEM_set_pte(&pte[5], 0);
    // After the split each entry names its own frame again: entry 6 holds the address of run[6],
    // not that of run[0].
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(pte[i], i == 5 ? 0u : (MEM_page_phys(&run[i]) | 0xFFC | 2)) << i;

    // Not starting on a 64 KB frame: the entries stay small.
    for (uint32_t i = 0; i < 16; i++)
        MEM_set_pte(&pte[16 + i], MEM_mk_pte(&run[1 + i], MEM_VM_READ | MEM_VM_WRITE, 0));
    // run[1] lies 4 KB past a 64 KB boundary, so being consecutive is not enough for a large page.
    EXPECT_EQ(pte[16] & 3, 2u);
    EXPECT_EQ(pte[31] & 3, 2u);
}

TEST_F(MemMap, FileMappingIsReadThroughFaultsOntoConsecutiveFrames) {
    // The last page is only partly filled by the file and is still mapped, unlike a page wholly
    // past the end.
    TestFile f(5 * 4096 - 100);
    const uintptr_t k = MEM_filemap_mmap(&f.file, 0, 5 * 4096, 0, kRead, MEM_MAP_SHARED);
    ASSERT_FALSE(SYS_IS_ERR_PTR(k));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k);
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(bytes[i * 4096 + 17], PatternByte(i, 17)) << i;
        // The caller reads through one kernel pointer, which works only because the frames are
        // consecutive: page 3 must lie at bytes + 12288.
        EXPECT_EQ(MEM_virt_to_host(0x20000000u + i * 4096), bytes + i * 4096) << "the table maps page " << i;
        EXPECT_EQ(Entry(0, 0x20000000u + i * 4096) & 0xFFF, 0xAAEu) << "read-only";
    }
    EXPECT_EQ(f.reads, 5u);
    EXPECT_EQ(MEM_spaces[0].maj_flt, 5);
    EXPECT_EQ(f.file.count, 2) << "the mapping holds the file";
    EXPECT_EQ(f.inode.writecount, 0);
    MEM_page_type* page = MEM_page_cache_find(f.rec(), 2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->count, 3) << "cache, mapping and this find";
    // Gives back the find's reference. Without this the count after the unmap would be 2 instead
    // of 1. The pointer stays usable, as the cache still holds the page.
    MEM_page_put(page);
    EXPECT_EQ(f.rec()->priv_maps.next, &MEM_find_vma(&MEM_spaces[0], 0x20000000u)->shared)
        << "a read-only file cannot be shared for writing";

    // Refused with one failed check, and the mapping stays in place for the correct call that
    // follows.
    EXPECT_EQ(mem_unmap(0x20000000u, 5 * 4096), ERR_INVAL) << "the kernel address is wanted";
    EXPECT_EQ(mem_unmap(k, 5 * 4096), ERR_NO_ERR);
    EXPECT_EQ(MEM_virt_to_host(0x20000000u), nullptr);
    EXPECT_EQ(page->count, 1) << "still cached";
    EXPECT_EQ(f.file.count, 1);
    EXPECT_TRUE(MEM_list_empty(&f.rec()->priv_maps));
    ExpectAsserts(1);
}

TEST_F(MemMap, FileMappingFromAnOffsetDeniesWritersWhileItLives) {
    TestFile f(8 * 4096);
    // The offset counts pages, not bytes: 3 makes the mapping begin with the file's fourth page,
    // index 3.
    const uintptr_t k = MEM_filemap_mmap(&f.file, 0, 2 * 4096, 3, kRead, kPrivate | MEM_MAP_DENYWRITE);
    ASSERT_FALSE(SYS_IS_ERR_PTR(k));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(k)[5], PatternByte(3, 5));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(k)[4096 + 5], PatternByte(4, 5));
    // Below zero the count stands for mappings that deny writing, so a request for write access
    // gets ERR_TXTBSY until the unmap brings it back to 0.
    EXPECT_EQ(f.inode.writecount, -1);
    EXPECT_EQ(FIL_perm_get_write(&f.inode), ERR_TXTBSY);
    EXPECT_EQ(mem_unmap(k, 2 * 4096), ERR_NO_ERR);
    EXPECT_EQ(f.inode.writecount, 0);
}

// Every page of a mapping is made present at once; a page past the end of
// the file holds nothing of it, so the mapping fails and leaves nothing.
TEST_F(MemMap, MappingThatReachesPastTheEndOfItsFileFails) {
    // The file reaches into two pages; the mapping below asks for three.
    TestFile f(4096 + 100);
    const uint32_t used = MEM_frames_used();
    const uintptr_t r = MEM_filemap_mmap(&f.file, 0, 3 * 4096, 0, kRead, kPrivate);
    ASSERT_TRUE(SYS_IS_ERR_PTR(r));
    EXPECT_EQ(Code(r), ERR_FAULT);
    EXPECT_EQ(MEM_spaces[0].map_count, 0);
    EXPECT_EQ(MEM_spaces[0].rss, 0u);
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    EXPECT_EQ(MEM_virt_to_host(0x20000000u), nullptr);
    EXPECT_EQ(f.file.count, 1);
    // Undoing the mapping does not empty the cache: both pages read before the failure stay there
    // and account for the two extra frames.
    EXPECT_EQ(f.rec()->nr_pages, 2u) << "only the file's own pages were read";
    EXPECT_EQ(MEM_frames_used(), used + 2);

    // Asks the page lookup directly, with a hand-made record from file page 0: address 0x20002000
    // is page 2, past the end. The error comes back inside the page pointer.
    MEM_vma_type vma{};
    vma.start = 0x20000000u;
    vma.end = 0x20003000u;
    vma.file = &f.file;
    EXPECT_EQ(Code(reinterpret_cast<uintptr_t>(MEM_filemap_nopage(&vma, 0x20002000u))), ERR_FAULT);
}

TEST_F(MemMap, MappingRequestsThatCannotBeServedAreRefused) {
    TestFile reader(4096);
    TestFile appender(4096, FIL_OPEN_READ | FIL_OPEN_WRITE);
    appender.file.flags |= FIL_OPEN_APPEND;
    TestFile writer_only(4096, FIL_OPEN_WRITE);
    // A copy of the readable file whose operations are all null, so the missing map operation is
    // the sole reason for refusal.
    FIL_file_type no_mmap = reader.file;
    static const FIL_file_ops_type kNoOps{};
    no_mmap.ops = &kNoOps;

    EXPECT_EQ(Code(MEM_filemap_mmap(&reader.file, 0, 4096, 0, kReadWrite, MEM_MAP_SHARED)), ERR_ACCES);
    // Even a read-only request is refused when it is shared and the file is open for appending.
    EXPECT_EQ(Code(MEM_filemap_mmap(&appender.file, 0, 4096, 0, kRead, MEM_MAP_SHARED)), ERR_ACCES);
    EXPECT_EQ(Code(MEM_filemap_mmap(&writer_only.file, 0, 4096, 0, kRead, kPrivate)), ERR_ACCES);
    EXPECT_EQ(Code(MEM_filemap_mmap(&no_mmap, 0, 4096, 0, kRead, kPrivate)), ERR_NOEXEC);
    EXPECT_EQ(Code(MEM_filemap_mmap(nullptr, 0, 0, 0, kRead, kPrivate)), ERR_INVAL);
    // 0x8001000 is 128 MB and one page.
    EXPECT_EQ(Code(MEM_filemap_mmap(nullptr, 0, 0x8001000, 0, kRead, kPrivate)), ERR_INVAL);
    EXPECT_EQ(Code(MEM_filemap_mmap(nullptr, 0, 4096, 0, kRead, MEM_MAP_SHARED)), ERR_INVAL);
    // A refused request must leave neither a mapping record nor a reference to the file behind.
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    EXPECT_EQ(reader.file.count, 1);
    ExpectAsserts(4);
}

TEST_F(MemMap, FaultEntryChecksTheMappingAndItsRights) {
    TestFile f(4096);
    const uintptr_t k = MEM_filemap_mmap(&f.file, 0, 4096, 0, kRead, kPrivate);
    ASSERT_FALSE(SYS_IS_ERR_PTR(k));
    const int32_t before = MEM_spaces[0].min_flt;
    // A fault on a page that is already present succeeds and counts as a minor one; the second
    // argument is 0 for a read and 1 for a write.
    EXPECT_EQ(MEM_do_page_fault(0x20000010u, 0), ERR_NO_ERR);
    EXPECT_EQ(MEM_spaces[0].min_flt, before + 1) << "the page was present";
    EXPECT_EQ(MEM_do_page_fault(0x20000010u, 1), ERR_PERM);
    EXPECT_EQ(MEM_do_page_fault(0x20001000u, 0), ERR_DATA_ABORT) << "the page between mappings";
    EXPECT_EQ(MEM_do_page_fault(0x1FFFF000u, 0), ERR_DATA_ABORT);

    // The processor's abort entry: a load of the mapped page, and an
    // instruction fetch from it.
    const uintptr_t code = MEM_filemap_mmap(nullptr, 0, 4096, 0, kReadWrite, kPrivate);
    ASSERT_EQ(code, 0x20002000u);
    const uint32_t load = 0xE5901000u;  // bit 20: a load
    // The instruction is put where the saved PC points, so that the abort entry finds a load
    // there.
    std::memcpy(MEM_virt_to_host(0x20002000u), &load, 4);
    uint32_t regs[MEM_REG_COUNT] = {};
    regs[MEM_REG_PC] = 0x20002000u;
    regs[MEM_REG_CPSR] = 0x10;
    EXPECT_EQ(MEM_data_abort(regs, 7, 0x20000010u, 0), ERR_NO_ERR);
    // The fetch passes 0 as its address; the page concerned is the one named by the PC in regs.
    EXPECT_EQ(MEM_data_abort(regs, 0, 0, 1), ERR_NO_ERR);
}

TEST_F(MemMap, FaultNeedingATableFailsWhenAllSecondLevelTablesAreTaken) {
    // Uses up the tables beforehand, so the first page of the mapping below cannot get the one it
    // needs.
    while (MEM_pte_tables_used() < MEM_MAX_L2_TABLES)
        ASSERT_NE(MEM_pte_table_alloc(), nullptr);
    const uintptr_t r = MEM_filemap_mmap(nullptr, 0, 4096, 0, kReadWrite, kPrivate);
    EXPECT_EQ(Code(r), ERR_NOMEM);
    EXPECT_TRUE(DebugContains("out of secondary page tables"));
    EXPECT_TRUE(DebugContains("out of 2nd page tables\n"));
    // The record taken for the mapping was given back on the failure path.
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    ExpectAsserts(3);
}

TEST_F(MemMap, PoolHoldsTwoHundredMappingRecords) {
    std::vector<MEM_vma_type*> taken;
    for (int i = 0; i < 200; i++)
        taken.push_back(MEM_vma_alloc());
    // Makes sure that all 200 were real before the next request is expected to fail.
    EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
    EXPECT_EQ(MEM_vma_alloc(), nullptr);
    for (MEM_vma_type* v : taken)
        MEM_vma_free(v);
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    ExpectAsserts(1);
}

// A task of process 1 maps a file and anonymous memory, then its process
// ends: everything of its address space goes, the file's pages stay
// cached.
TEST_F(MemMap, ReleasingAProcessAddressSpaceRemovesItsMappingsAndTables) {
    // The task's lambda cannot capture, so it reaches the test's file through this pointer; f
    // itself lives until the test ends.
    static TestFile* file;
    TestFile f(2 * 4096);
    file = &f;
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          TSK_pvg_wait_evnt(&bits);
                          uintptr_t k = MEM_filemap_mmap(&file->file, 0, 2 * 4096, 0, kRead, kPrivate);
                          uintptr_t a = MEM_filemap_mmap(nullptr, 0, 3 * 4096, 0, kReadWrite, kPrivate);
                          Log(SYS_IS_ERR_PTR(k) ? "file failed" : "file mapped");
                          Log(std::to_string(a - 0x20000000u));
                          TSK_pvg_wait_evnt(&bits);
                          MEM_release_addr_space(1);
                          Log("released");
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 20}});
    StartScheduling();
    // Read after the process has started, so what its start took does not show in the final
    // difference.
    const uint32_t used = MEM_frames_used();
    Send(5);
    // The file takes two pages from 0x20000000 and one page stays free, which puts the anonymous
    // mapping at offset 0x3000.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"file mapped", std::to_string(0x3000)}));
    EXPECT_EQ(MEM_cur_table, 1u) << "the task's process";
    EXPECT_EQ(MEM_spaces[1].map_count, 2);
    // Two file pages and three anonymous ones.
    EXPECT_EQ(MEM_spaces[1].rss, 5u);
    EXPECT_EQ(MEM_spaces[0].map_count, 0);
    EXPECT_NE(MEM_walk(MEM_l1_tables[1], 0x20003000u), 0u);
    EXPECT_EQ(MEM_walk(MEM_l1_tables[0], 0x20003000u), 0u);

    // The second event lets the task go on and release the space it is itself running in.
    Send(5);
    EXPECT_EQ(LogLines().back(), "released");
    const MEM_proc_space_type& s = MEM_spaces[1];
    EXPECT_EQ(s.map_count, 0);
    EXPECT_EQ(s.rss, 0u);
    EXPECT_EQ(s.total_vm, 0);
    EXPECT_EQ(s.mmap, nullptr);
    // Slots 1 to 767 cover the addresses below 0x30000000. Slot 0 is left out because it holds the
    // section at address 0 that is set up at power-up.
    for (uint32_t i = 1; i < 768; i++)
        ASSERT_EQ(MEM_l1_tables[1][i], 0u) << i;
    EXPECT_EQ(MEM_vma_in_use(), 0u);
    EXPECT_EQ(f.file.count, 1);
    EXPECT_EQ(f.rec()->nr_pages, 2u);
    EXPECT_EQ(MEM_frames_used(), used + 2) << "only the cached file pages remain";
}

}  // namespace
