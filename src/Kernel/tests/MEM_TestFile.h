// A file as the memory manager sees it: an open-file record on a dentry
// and inode whose page-cache record reads pages from a byte pattern.
#pragma once

#include <cstdint>
#include <cstring>

#include "FIL_types.h"
#include "MEM_prv.h"
#include "SYS_err.h"

namespace memtest {

// Byte i of page p of every test file.
inline uint8_t PatternByte(uint32_t page, uint32_t i) { return static_cast<uint8_t>(page * 7 + i / 16 + 1); }

// The inode, dentry and open-file record are embedded and point at one another, and the callbacks
// get from such a record back to the TestFile around it. Tests set read_status to make reads fail
// and check the two counters to see which callbacks ran.
struct TestFile {
    FIL_inode_type inode{};
    FIL_dentry_type dentry{};
    FIL_file_type file{};
    uint32_t reads = 0;
    uint32_t truncations = 0;
    int32_t read_status = ERR_NO_ERR;

    static TestFile* Of(FIL_file_type* f) {
        // Subtracting the member's offset gives the enclosing object, so the pointer must be to
        // the file member of a TestFile; any other record would give a wild address.
        return reinterpret_cast<TestFile*>(reinterpret_cast<char*>(f) - offsetof(TestFile, file));
    }
    static TestFile* Of(FIL_inode_type* i) {
        return reinterpret_cast<TestFile*>(reinterpret_cast<char*>(i) - offsetof(TestFile, inode));
    }

    static int32_t ReadPage(FIL_file_type* f, MEM_page_type* page) {
        TestFile* tf = Of(f);
        // Counted before the status check, so failed reads count too.
        tf->reads++;
        if (tf->read_status != ERR_NO_ERR)
            return tf->read_status;
        // Byte 100 of page 1 becomes 7 + 6 + 1 = 14, for example. The file's size is not
        // consulted, so indexes past its end are filled as well.
        for (uint32_t i = 0; i < MEM_PAGE_SIZE; i++)
            page->kaddr[i] = PatternByte(page->index, i);
        page->flags |= MEM_PG_UPTODATE;
        return ERR_NO_ERR;
    }
    static int32_t WritePage(MEM_page_type*) { return ERR_NO_ERR; }
    static void Truncate(FIL_inode_type* i) { Of(i)->truncations++; }

    static constexpr FIL_page_ops_type kPageOps = {&ReadPage, &WritePage, nullptr, nullptr, nullptr, nullptr};
    static constexpr FIL_file_ops_type kFileOps = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   &MEM_filemap_generic_mmap, nullptr, nullptr, nullptr};
    static constexpr FIL_inode_ops_type kInodeOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     &Truncate, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr};

    // mode: FIL_OPEN_READ and/or FIL_OPEN_WRITE.
    explicit TestFile(uint32_t size, uint8_t mode = FIL_OPEN_READ) {
        inode.size = size;
        inode.mode = FIL_MODE_REG | 0x777;
        inode.i_ops = &kInodeOps;
        inode.mapping = &inode.data;
        // The record keeps pointers to the operations and to this inode, so the object must stay
        // at its address; copying is deleted for that reason.
        MEM_addr_space_init(&inode.data, &kPageOps, &inode);
        dentry.inode = &inode;
        file.dentry = &dentry;
        file.ops = &kFileOps;
        file.count = 1;
        file.mode = mode;
        file.flags = mode;
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;

    MEM_addr_space_type* rec() { return inode.mapping; }
};

}  // namespace memtest
