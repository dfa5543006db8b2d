// The loaders: program files built by hand (and read back by readelf) on
// the FAT card at /mnt/card0 and the flash at /mnt/sys_nand0, their
// header checks, dynamic segments, symbols and sections mapped into the
// process; libraries by name along the search path, host libraries from
// the allow-listed folder; and the dynamic linking of a process's
// program.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FIL_ElfFixture.h"
#include "FIL_elf.h"
#include "FIL_usr.h"
#include "JFFS_VfsSupport.h"

namespace {

using namespace jffsvfs;

// Writes the bytes to a new file of the host, in TMPDIR when that is set and not empty, else in
// /tmp, and returns its path. mkstemp replaces the six X's in the string itself, so path holds the
// real name afterwards. The caller removes the file.
std::string TempFile(const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/omb_elf_XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

// The fixture mounts the flash and the card and makes the two library folders the tests fill. Work
// on the simulated file system goes through Run, which is why the helpers below expect to be
// called inside its lambda.
class Loader : public JffsVfsTest {
protected:
    // 4 MiB of card, so a program placed there must stay small in the file whatever memory it asks
    // for.
    uint32_t CardImageSize() const override { return 4u << 20; }

    void SetUp() override {
        JffsVfsTest::SetUp();
        MountNand();
        MountCard();
        // The folders can be made only after both mounts. The card's is upper case and the flash's
        // lower case, and the tests put libraries under exactly these names.
        ASSERT_TRUE(Run([] {
            EXPECT_EQ(FIL_vfs_mkdir(KPath("/mnt/card0/LIB"), 0x755), ERR_NO_ERR);
            EXPECT_EQ(FIL_vfs_mkdir(KPath("/mnt/sys_nand0/lib"), 0x755), ERR_NO_ERR);
        }));
    }

    // Writes a file (run by the task).
    void Put(const std::string& path, const std::string& bytes) {
        // A short write counts as a failure too, since the result is compared with the full
        // length.
        EXPECT_EQ(WriteAt(path, 0, bytes), static_cast<int32_t>(bytes.size())) << path;
    }
    // Opens a file for reading (run by the task).
    static int32_t Open(const std::string& path) { return FIL_vfs_open(KPath(path), filtest::kRead, 0); }
    // What a mapped virtual address of the process holds (run by the task).
    static std::string Memory(uint32_t addr, uint32_t len) {
        // Translates address by address, so the range may cross pages that do not lie together in
        // host memory. At the first unmapped byte it returns what it has read plus a marker, so a
        // comparison shows how far the mapping reached.
        std::string out;
        for (uint32_t i = 0; i < len; i++) {
            const uint8_t* p = MEM_virt_to_host(addr + i);
            if (!p)
                return out + "<unmapped>";
            out += static_cast<char>(*p);
        }
        return out;
    }
};

// Checks one built file twice, first with readelf on the host and then with the loader, so that
// the fixture's headers are confirmed by a reader independent of both.
TEST_F(Loader, ReadelfReadsTheFixtureAsTheLoaderDoes) {
    elffix::File f = elffix::Library(0x24000000u, 1);
    elffix::Section data;
    data.name = ".data";
    data.type = elffix::kProgbits;
    data.flags = elffix::kAlloc | elffix::kWrite;
    data.addr = 0x24010000u;
    // More than one 4096-byte page, so the comparison of memory further down also covers the
    // section's second page.
    data.data = std::string(5000, '\x33');
    f.sections.push_back(data);
    elffix::Section bss;
    bss.name = ".bss";
    bss.type = elffix::kNobits;
    bss.flags = elffix::kAlloc | elffix::kWrite;
    bss.addr = 0x24020000u;
    // A nobits section takes its length from size and adds no bytes to the file; the loader has to
    // supply 3000 zero bytes.
    bss.size = 3000;
    f.sections.push_back(bss);
    const std::string bytes = f.Build();
    const std::string host = TempFile(bytes);
    // LC_ALL=C keeps readelf's wording fixed and -W keeps a header on one line, and the searches
    // below depend on both.
    const fattest::ToolRun re = fattest::RunTool("LC_ALL=C readelf -h -l -S -W " + fattest::Quote(host));
    std::filesystem::remove(host);
    ASSERT_EQ(re.status, 0) << re.out;
    EXPECT_NE(re.out.find("Class:                             ELF32"), std::string::npos) << re.out;
    EXPECT_NE(re.out.find("little endian"), std::string::npos);
    EXPECT_NE(re.out.find("Number of program headers:         2"), std::string::npos);
    // The null section, .text, .data, .bss, .dynamic and .shstrtab make six.
    EXPECT_NE(re.out.find("Number of section headers:         6"), std::string::npos);
    // Building the segment again gives the same bytes as the one in the file, so its size can be
    // held against readelf's. Here it is 32 bytes of entries, 20 of strings, 48 of symbols and 48
    // of hash table: 148 bytes, or 0x00094.
    const std::string dyn = f.Dynamic();
    // Sections: name, type, address, flags.
    for (const char* line : {".text             PROGBITS        24000000", ".data             PROGBITS        24010000",
                             ".bss              NOBITS          24020000"})
        EXPECT_NE(re.out.find(line), std::string::npos) << line << "\n" << re.out;
    EXPECT_NE(re.out.find("DYNAMIC"), std::string::npos);
    std::istringstream lines(re.out);
    std::string l;
    while (std::getline(lines, l)) {
        if (l.find("] .text ") != std::string::npos) {
            EXPECT_NE(l.find(" AX "), std::string::npos) << l;
        }
        if (l.find("] .data ") != std::string::npos || l.find("] .bss ") != std::string::npos) {
            EXPECT_NE(l.find(" WA "), std::string::npos) << l;
        }
        // The two leading spaces pick the row of the program header table, not the .dynamic
        // section's row.
        if (l.rfind("  DYNAMIC", 0) == 0) {
            char size[16];
            snprintf(size, sizeof size, "0x%05zx", dyn.size());
            EXPECT_NE(l.find(size), std::string::npos) << l << " (" << size << ")";
        }
    }

    ASSERT_TRUE(Run([&] {
        Put("/mnt/card0/prog.exe", bytes);
        const int32_t fd = Open("/mnt/card0/prog.exe");
        ASSERT_TRUE(IsHandle(fd));
        // The fixture uses this one address for the entry point, the load segment and .text alike.
        EXPECT_EQ(FIL_elf_load_sections(fd), 0x24000000);
        EXPECT_EQ(Memory(0x24000000u, 300), std::string(300, '\x5A'));
        EXPECT_EQ(Memory(0x24010000u, 5000), std::string(5000, '\x33'));
        EXPECT_EQ(Memory(0x24020000u, 3000), std::string(3000, '\0'));
        EXPECT_EQ(FIL_elf_find_symbol(fd, "which"), 1);
        // Library gives this symbol the value addr + 0x10; the symbol's value comes back as it
        // stands in the table.
        EXPECT_EQ(FIL_elf_find_symbol(fd, "SYS_dll_main"), 0x24000010);
        FIL_vfs_close(fd);
    }));
}

// Header checks: the text and the result of each kind of damage.
TEST_F(Loader, HeadersThatAreNotThirtyTwoBitLittleEndianElfAreRefused) {
    const std::string good = elffix::Library(0x24000000u, 1).Build();
    struct Case {
        const char* what;
        // Offset of the byte that is overwritten with value.
        size_t at;
        char value;
        // Length the file is cut to, where 0 leaves it whole. The last case writes the 0x7F that
        // is already there, so its one defect is being 51 bytes long, one short of the 52-byte
        // header.
        size_t cut;
        int32_t status;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"not the magic", 1, 'X', 0, ERR_INVAL, "elf header not valid\n"},
        {"64-bit", 4, 2, 0, ERR_INVAL, "elf header not valid\n"},
        {"big-endian", 5, 2, 0, ERR_INVAL, "elf header not valid\n"},
        {"version 0", 6, 0, 0, ERR_INVAL, "elf header not valid\n"},
        {"shorter than a header", 0, 0x7F, 51, ERR_GENERIC, "elf error reading header\n"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes[c.at] = c.value;
        if (c.cut)
            bytes.resize(c.cut);
        ASSERT_TRUE(Run([&] {
            Put("/mnt/card0/bad.exe", bytes);
            const int32_t fd = Open("/mnt/card0/bad.exe");
            ASSERT_TRUE(IsHandle(fd));
            EXPECT_EQ(FIL_elf_load_sections(fd), c.status) << c.what;
            // For the needed libraries a bad header gives the same result as a program without a
            // dynamic segment, whatever the damage was.
            EXPECT_EQ(FIL_elf_load_needed(fd), ERR_NOENT) << c.what;
            FIL_vfs_close(fd);
            // The last case is shorter than the ones before it; with the file deleted, no tail of
            // a longer one can remain.
            FIL_vfs_delete(KPath("/mnt/card0/bad.exe"));
        }));
        EXPECT_TRUE(DebugContains(c.text)) << c.what;
    }
}

TEST_F(Loader, DynamicSegmentsAreBoundedAndTheirTablesLieInside) {
    ASSERT_TRUE(Run([&] {
        // Each program needs a library of its own: a library is mapped
        // once in a process.
        uint32_t libs = 0;
        // Takes the program by value and replaces its needed list with one fresh library, so the
        // caller's f keeps "liba.so". The names lib0.so to lib6.so are as long as that one, so a
        // segment size worked out from f also holds for the file written here. The libraries lie
        // 0x10000 apart, from 0x24100000 on.
        auto needed_of = [this, &libs](elffix::File f) {
            const std::string lib = "lib" + std::to_string(libs) + ".so";
            Put("/mnt/sys_nand0/lib/" + lib, elffix::Library(0x24100000u + 0x10000u * libs++, 1).Build());
            f.needed = {lib};
            Put("/mnt/card0/prog.exe", f.Build());
            const int32_t fd = Open("/mnt/card0/prog.exe");
            const int32_t status = FIL_elf_load_needed(fd);
            FIL_vfs_close(fd);
            return status;
        };
        elffix::File f;
        f.needed = {"liba.so"};
        EXPECT_EQ(needed_of(f), ERR_NO_ERR);
        f.dynamic = false;
        EXPECT_EQ(needed_of(f), ERR_NOENT) << "no dynamic segment";
        f.dynamic = true;
        f.extra_entries = 21;  // with the needed library and three tables: 25
        EXPECT_EQ(needed_of(f), ERR_NO_ERR);
        // One entry more than is accepted; the closing null entry is not in the count. The segment
        // is then 284 bytes, so it is the number of entries that is refused and not the size.
        f.extra_entries = 22;
        EXPECT_EQ(needed_of(f), ERR_INVAL) << "26 entries";
        f.extra_entries = 0;
        // pad is still 0 when Dynamic is called, which gives 108 bytes: 40 of entries, 12 of
        // strings, 16 of symbols and 40 of hash table. The padding becomes 403, and the increment
        // below brings the segment to 512.
        f.pad = 511 - static_cast<uint32_t>(f.Dynamic().size());
        EXPECT_EQ(needed_of(f), ERR_NO_ERR) << "511 bytes";
        f.pad++;
        EXPECT_EQ(needed_of(f), ERR_INVAL) << "512 bytes";
        f.pad = 0;
        // The string table's bytes stay in the segment; what goes is the entry that points to
        // them. This refusal raises no assertion, unlike the two counted below.
        f.strtab = false;
        EXPECT_EQ(needed_of(f), ERR_INVAL) << "no string table";
    }));
    ExpectAsserts(2);  // 26 entries, 512 bytes
}

TEST_F(Loader, DamagedOffsetsInTheDynamicSegmentAreRefused) {
    elffix::File f;
    f.needed = {"liba.so"};
    const std::string good = f.Build();
    ASSERT_TRUE(Run([&] {
        // Overwrites one 32-bit word at a file offset in a copy of the good program, so that each
        // case has a single damaged field.
        auto with = [&](size_t at, uint32_t value) {
            std::string b = good;
            elffix::Put32(b, at, value);
            Put("/mnt/card0/prog.exe", b);
            const int32_t fd = Open("/mnt/card0/prog.exe");
            const int32_t status = FIL_elf_load_needed(fd);
            FIL_vfs_close(fd);
            return status;
        };
        // The dynamic program header follows the 52-byte file header and the 32-byte load header;
        // the segment's file offset is its second word, at ph_dyn + 4.
        const size_t ph_dyn = 52 + 32;
        EXPECT_EQ(with(ph_dyn + 4, 0x7FFFFFF0u), ERR_INVAL) << "the segment past the file's end";
        // With the segment's 108 bytes added, the end wraps round to 0x5C in 32 bits, which would
        // look as if it lay inside the file.
        EXPECT_EQ(with(ph_dyn + 4, 0xFFFFFFF0u), ERR_INVAL) << "an offset that wraps";
        // The word at 28 is the program header table's offset in the file header.
        EXPECT_EQ(with(28, 0xFFFFFFE0u), ERR_GENERIC) << "program headers past the end";
        // Entry 0 is the needed library; its name offset, then the hash
        // table's offset.
        const uint32_t seg = elffix::Le32(good, ph_dyn + 4);
        EXPECT_EQ(with(seg + 4, 5000), -1) << "a name outside the segment: that library fails";
        // Entries are pairs of tag and value, 8 bytes each, so the value of entry 1 is at seg +
        // 12. The segment is 108 bytes long, and 400 lies beyond it.
        EXPECT_EQ(with(seg + 12, 400), ERR_INVAL) << "the hash table outside the segment";
        EXPECT_EQ(with(seg + 12, 0xFFFFFFFCu), ERR_INVAL);
    }));
}

TEST_F(Loader, SymbolsAreFoundThroughTheBucketsUpToTheirEnd) {
    // Names chosen by their bucket: two for one bucket (the second probes
    // on), and one for the last bucket.
    elffix::File f;
    f.buckets = 5;
    std::map<uint32_t, std::vector<std::string>> by_bucket;
    for (int i = 0; i < 200; i++) {
        const std::string n = "sym" + std::to_string(i);
        // Uses the builder's own hash and modulus. Names that differ only in the last digit have
        // consecutive hashes, so sym0 to sym9 already give two names to each of the five buckets.
        by_bucket[elffix::SysvHash(n) % 5].push_back(n);
    }
    // By the hash these are sym3 and sym8 for bucket 1, and sym1 and sym6 for bucket 4.
    const std::string a = by_bucket[1][0], b = by_bucket[1][1], last = by_bucket[4][0], missing = by_bucket[4][1];
    // The buckets become 0, 1, 2, 0, 3: the second symbol finds bucket 1 taken and moves to 2,
    // while 0 and 3 stay empty.
    f.symbols = {{a, 0x100}, {b, 0x200}, {last, 0x300}};
    // This symbol has index 4, which the builder writes into the words right after the buckets. A
    // probe that went on past bucket 4 would read that index and answer 0x400.
    f.unhashed = {{missing, 0x400}};
    // Called for its side effect: bucket_of is empty until the segment has been built.
    f.Build();
    ASSERT_EQ(f.bucket_of[b], 2u) << "the builder probed on";
    ASSERT_TRUE(Run([&] {
        Put("/mnt/card0/syms.so", f.Build());
        const int32_t fd = Open("/mnt/card0/syms.so");
        EXPECT_EQ(FIL_elf_find_symbol(fd, a.c_str()), 0x100);
        EXPECT_EQ(FIL_elf_find_symbol(fd, b.c_str()), 0x200);
        EXPECT_EQ(FIL_elf_find_symbol(fd, last.c_str()), 0x300);
        EXPECT_EQ(FIL_elf_find_symbol(fd, missing.c_str()), 0) << "the probe stops at the last bucket";
        // An empty bucket ends the search with 0, the result for a symbol that is not there.
        EXPECT_EQ(FIL_elf_find_symbol(fd, by_bucket[0][0].c_str()), 0) << "an empty bucket";
        FIL_vfs_close(fd);
        elffix::File none = f;
        none.hash = false;
        Put("/mnt/card0/nohash.so", none.Build());
        const int32_t fd2 = Open("/mnt/card0/nohash.so");
        // Without a hash table the lookup reports an error, which callers can tell from the 0 of
        // an unknown name.
        EXPECT_EQ(FIL_elf_find_symbol(fd2, a.c_str()), ERR_INVAL);
        FIL_vfs_close(fd2);
    }));
}

TEST_F(Loader, SectionsOutsideTheProcessOrTheFileAreNotMapped) {
    struct Case {
        const char* what;
        uint32_t addr;
        uint32_t flags;
        uint32_t force_offset;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"below the process's range", 0x1000u, elffix::kAlloc | elffix::kExec, 0, ERR_INVAL},
        {"at the kernel's mappings", 0x30000000u, elffix::kAlloc | elffix::kWrite, 0, ERR_INVAL},
        {"not page-aligned", 0x24000100u, elffix::kAlloc | elffix::kExec, 0, ERR_INVAL},
        {"data past the file's end", 0x24000000u, elffix::kAlloc | elffix::kWrite, 0x7FFF0000u, ERR_INVAL},
        {"code at a page past the file's end", 0x24000000u, elffix::kAlloc | elffix::kExec, 0x100000u, ERR_INVAL},
    };
    for (const Case& c : cases) {
        elffix::File f = elffix::Library(c.addr, 1);
        f.sections[0].flags = c.flags;
        // With 0 the builder places the bytes itself. With any other value it writes the offset
        // into the section header and leaves the bytes out of the file.
        f.sections[0].force_offset = c.force_offset;
        ASSERT_TRUE(Run([&] {
            Put("/mnt/card0/bad.so", f.Build());
            const int32_t fd = Open("/mnt/card0/bad.so");
            EXPECT_EQ(FIL_elf_load_sections(fd), c.status) << c.what;
            FIL_vfs_close(fd);
        }));
    }
    // Memory the file asks for beyond half of what is free.
    elffix::File big = elffix::Library(0x24000000u, 1);
    elffix::Section bss;
    bss.name = ".bss";
    bss.type = elffix::kNobits;
    bss.flags = elffix::kAlloc | elffix::kWrite;
    bss.addr = 0x25000000u;
    // 48 MiB from 0x25000000 ends at 0x28000000, below the kernel's mappings, so the refusal is
    // about memory and not about the address. As nobits it adds nothing to the file, which
    // therefore fits on the card.
    bss.size = 48u << 20;
    big.sections.push_back(bss);
    ASSERT_TRUE(Run([&] {
        Put("/mnt/card0/big.so", big.Build());
        const int32_t fd = Open("/mnt/card0/big.so");
        EXPECT_EQ(FIL_elf_load_sections(fd), ERR_NOMEM);
        FIL_vfs_close(fd);
    }));
    // 19 sections; a read-only one is passed by.
    elffix::File many = elffix::Library(0x24000000u, 1);
    // Fifteen extra sections, .text, the null section, .dynamic and .shstrtab make 19. The extra
    // ones have no flags, so they matter only for the count.
    for (int i = 0; i < 15; i++) {
        elffix::Section extra;
        extra.name = ".s" + std::to_string(i);
        extra.flags = 0;
        extra.data = "x";
        many.sections.push_back(extra);
    }
    elffix::File ro = elffix::Library(0x24000000u, 1);
    // Allocated, but neither executable nor writable.
    ro.sections[0].flags = elffix::kAlloc;
    ASSERT_TRUE(Run([&] {
        Put("/mnt/card0/many.so", many.Build());
        int32_t fd = Open("/mnt/card0/many.so");
        EXPECT_EQ(FIL_elf_load_sections(fd), ERR_INVAL) << "19 section headers";
        FIL_vfs_close(fd);
        Put("/mnt/card0/ro.so", ro.Build());
        fd = Open("/mnt/card0/ro.so");
        // Passing the section by is not a failure: the entry address is still returned, although
        // nothing is mapped there.
        EXPECT_EQ(FIL_elf_load_sections(fd), 0x24000000);
        EXPECT_EQ(Memory(0x24000000u, 1), "<unmapped>");
        FIL_vfs_close(fd);
    }));
    ExpectAsserts(2);  // 19 sections, the read-only one
}

TEST_F(Loader, LibrariesAreFoundOnTheCardBeforeTheFlashAndNamesEndAt127) {
    const std::string long_dir = "/mnt/sys_nand0/lib/" + std::string(40, 'a') + "/" + std::string(40, 'b');
    // The folder is 19 + 40 + 1 + 40 = 100 characters long; a slash and 26 more make 127.
    const std::string name127 = long_dir + "/" + std::string(26, 'c');
    ASSERT_EQ(name127.size(), 127u);
    const std::string name128 = name127 + "d";
    ASSERT_TRUE(Run([&] {
        // The value of "which" tells the copies apart, and the separate addresses let the
        // libraries be mapped side by side in one process.
        Put("/mnt/sys_nand0/lib/both.so", elffix::Library(0x24100000u, 2).Build());
        Put("/mnt/card0/LIB/both.so", elffix::Library(0x24200000u, 1).Build());
        Put("/mnt/sys_nand0/lib/nand.so", elffix::Library(0x24300000u, 2).Build());
        EXPECT_EQ(FIL_vfs_mkdir(KPath("/mnt/sys_nand0/lib/" + std::string(40, 'a')), 0x755), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_mkdir(KPath(long_dir), 0x755), ERR_NO_ERR);
        Put(name127, elffix::Library(0x24400000u, 3).Build());

        int32_t h = FIL_dll_load(KPath("both.so"), 0);
        ASSERT_TRUE(IsHandle(h));
        EXPECT_EQ(FIL_elf_find_symbol(h, "which"), 1) << "the card's copy";
        h = FIL_dll_load(KPath("nand.so"), 0);
        ASSERT_TRUE(IsHandle(h));
        EXPECT_EQ(FIL_elf_find_symbol(h, "which"), 2);
        // A name that carries its folder is opened there; this folder is not one the fixture made
        // for the search.
        h = FIL_dll_load(KPath(name127), 0);
        ASSERT_TRUE(IsHandle(h));
        EXPECT_EQ(FIL_elf_find_symbol(h, "which"), 3);
        char long_name[200];
        snprintf(long_name, sizeof long_name, "%s", name128.c_str());
        EXPECT_EQ(FIL_dll_load(long_name, 0), ERR_NAMETOOLONG);
        // Address 16 is no readable string, and the call has to return an error instead of reading
        // it.
        EXPECT_EQ(FIL_dll_load(reinterpret_cast<const char*>(uintptr_t{16}), 0), ERR_FAULT);
        EXPECT_EQ(FIL_dll_load(KPath("nowhere.so"), 0), 0) << "neither a file nor an allowed host library";
    }));
    EXPECT_TRUE(DebugContains("Loading library both.so"));
    ExpectAsserts(2);  // the long name, the unreadable one
}

TEST_F(Loader, NeededLibrariesCountOnlyWhenEveryOneLoaded) {
    elffix::File prog = elffix::Library(0x24500000u, 0);
    // The missing library stands in the middle, so a loader that kept just the last library's
    // status would wrongly report success.
    prog.needed = {"one.so", "gone.so", "two.so"};
    elffix::File ok = prog;
    ok.needed = {"three.so", "four.so"};
    ASSERT_TRUE(Run([&] {
        Put("/mnt/card0/LIB/one.so", elffix::Library(0x24100000u, 1).Build());
        Put("/mnt/sys_nand0/lib/two.so", elffix::Library(0x24200000u, 2).Build());
        Put("/mnt/card0/LIB/three.so", elffix::Library(0x24300000u, 3).Build());
        Put("/mnt/sys_nand0/lib/four.so", elffix::Library(0x24400000u, 4).Build());
        Put("/mnt/card0/prog.exe", prog.Build());
        Put("/mnt/card0/ok.exe", ok.Build());
        int32_t fd = Open("/mnt/card0/prog.exe");
        EXPECT_EQ(FIL_elf_load_needed(fd), -1) << "the middle one is missing, the last one loads";
        FIL_vfs_close(fd);
    }));
    ASSERT_TRUE(Run([&] {
        // Has to come before the program is loaded below, as it checks the linker's answer without
        // one.
        EXPECT_EQ(FIL_vfs_dyn_linker(), ERR_NOENT) << "no program loaded";
        const int32_t fd = Open("/mnt/card0/ok.exe");
        EXPECT_EQ(FIL_elf_load_proc(fd), 0x24500000);
        // Links the program loaded on the line before, which brings in three.so and four.so. The
        // repeated load after it relies on three.so being mapped by now.
        EXPECT_EQ(FIL_usr_dyn_linker(), ERR_NO_ERR);
        // A library's sections are mapped once in a process: loading it
        // again finds their addresses taken.
        EXPECT_EQ(FIL_dll_load(KPath("three.so"), 0), 0);
    }));
    EXPECT_TRUE(DebugContains("the address is taken"));
    // This is one.so, at 0x24100000 + 0x10: it was loaded although the program's list as a whole
    // failed.
    EXPECT_TRUE(DebugContains("SYS_dll_main at 0x24100010 is not run"));
}

TEST_F(Loader, HostLibrariesComeOnlyFromTheAllowListedFolder) {
    // Without the list the later checks would say little, so the test stops here and prints the
    // folder. The name is appended directly, so the folder's text has to end with a separator.
    ASSERT_TRUE(std::filesystem::exists(std::string(FIL_dll_ws_folder()) + "allow.list"))
        << FIL_dll_ws_folder();
    ASSERT_TRUE(Run([&] {
        const int32_t h = FIL_dll_load(KPath("libombrel_host_test.so"), 0);
        // Both checks are needed: 0 means not found, and an error code is not 0 either.
        EXPECT_NE(h, 0);
        EXPECT_FALSE(SYS_IS_ERR32(h));
        const uintptr_t answer = FIL_dll_ws_get_proc(h, "omb_host_answer");
        ASSERT_NE(answer, 0u);
        // The address is that of a real host function, so it can be called directly from the test.
        EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
        // A path chooses nothing: only the name counts, in the folder.
        EXPECT_EQ(FIL_dll_load(KPath("/tmp/elsewhere/libombrel_host_test.so"), 0), h);
        EXPECT_EQ(FIL_dll_load(KPath("libombrel_host_other.so"), 0), 0) << "in the folder, not on the list";
        // The list lies in the folder itself, yet being there does not make it loadable; ".." is
        // turned down in the same way, with 0.
        EXPECT_EQ(FIL_dll_ws_load("allow.list"), 0);
        EXPECT_EQ(FIL_dll_ws_load(".."), 0);
        EXPECT_EQ(FIL_dll_ws_get_proc(h, "no_such_symbol"), 0u);
    }));
    ExpectAsserts(1);  // the missing symbol
}

}  // namespace
