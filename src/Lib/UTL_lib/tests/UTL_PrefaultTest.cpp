// Making pages present ahead of use leaves what they hold as it was, on
// either side of the range too (whole pages are asked for).
#include "OMB_testkit.h"
#include "UTL_prefault.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(Prefault, LeavesTheBytesInAndAroundTheRangeAsTheyWere) {
    const size_t page = 4096;
    const size_t len = 8 * page;
    void* map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(map);
    // Pages 0 to 2 written, the rest never touched (they read as zeros).
    for (size_t i = 0; i < 3 * page; i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);

    UTL_prefault(bytes + page + 100, 4 * page); // unaligned, over written and untouched pages
    UTL_prefault(bytes + 7 * page, 0);          // nothing

    for (size_t i = 0; i < 3 * page; i++)
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    for (size_t i = 3 * page; i < len; i++)
        ASSERT_EQ(bytes[i], 0u) << i;
    munmap(map, len);
}

} // namespace
