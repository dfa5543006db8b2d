// Caller memory: every copy through a caller's pointer is checked against
// the caller's memory first, and a range outside it is refused untouched.
#include "OMB_testkit.h"

#include <array>
#include <cstring>
#include <vector>

#include "SYS_err.h"

namespace {

using omb::HostBuf;
using omb::Log;
using omb::LogLines;

// The copy functions return the number of bytes not copied, so 0 means success and the full length
// means a refusal, while the single-value calls return an error code. The stack, the image and the
// board's RAM count as the caller's, whereas heap memory does not until a HostBuf registers it, so
// the tests use vectors as foreign memory. Each refusal is followed by a look at the target where
// it can be read, to show that nothing was written. The last test makes the same check through a
// privileged call from a running task.
class UsrAccess : public omb::KernelTest {};

const std::array<uint8_t, 64> kSource = [] {
    std::array<uint8_t, 64> a{};
    // The values run from 1 to 64, so each byte tells its offset and none equals the zeroes of a
    // fresh target.
    for (size_t i = 0; i < a.size(); i++)
        a[i] = static_cast<uint8_t>(i + 1);
    return a;
}();

// A writable global, which stands for the data part of the kernel image.
uint8_t g_image_buffer[64];

TEST_F(UsrAccess, CopyToARangeOutsideTheCallersMemoryIsRefusedUntouched) {
    std::vector<uint8_t> heap(64, 0x11);
    EXPECT_EQ(MEM_copy_to_usr(heap.data(), kSource.data(), 64), 64u);
    EXPECT_EQ(heap[0], 0x11);
    std::array<uint8_t, 64> local{};
    EXPECT_EQ(MEM_copy_from_usr(local.data(), heap.data(), 64), 64u);
    EXPECT_EQ(local[0], 0);
    EXPECT_FALSE(MEM_usr_ptr_ok(MEM_USR_READ, heap.data(), 1));

    {
        // The registration lasts for this block only; its end takes the buffer out again.
        HostBuf registered(heap.data(), 64);
        EXPECT_EQ(MEM_copy_to_usr(heap.data(), kSource.data(), 64), 0u);
        EXPECT_EQ(heap[63], 64);
        // 32 + 33 = 65 bytes reach one past the 64 registered.
        EXPECT_EQ(MEM_copy_to_usr(heap.data() + 32, kSource.data(), 33), 33u) << "one byte past the buffer";
        // The value 33 is from the first copy. A partial copy would have put 1 here.
        EXPECT_EQ(heap[32], 33) << "nothing of a refused copy is written";
        // 10 + 54 = 64 ends exactly at the end of the buffer, which is still allowed.
        EXPECT_EQ(MEM_copy_from_usr(local.data(), heap.data() + 10, 54), 0u);
        EXPECT_EQ(local[0], 11);
    }
    EXPECT_EQ(MEM_copy_to_usr(heap.data(), kSource.data(), 1), 1u) << "no longer registered";
}

TEST_F(UsrAccess, OwnStackKernelImageAndMappedRamAreTheCallersMemory) {
    std::array<uint8_t, 64> local{};
    EXPECT_EQ(MEM_copy_to_usr(local.data(), kSource.data(), 64), 0u);
    EXPECT_EQ(local[5], 6);
    EXPECT_EQ(MEM_copy_to_usr(g_image_buffer, kSource.data(), 64), 0u);
    EXPECT_EQ(g_image_buffer[63], 64);

    static const char kText[] = "read only";
    EXPECT_EQ(MEM_usr_strlen(kText), 9);
    EXPECT_EQ(MEM_copy_from_usr(local.data(), kText, sizeof kText), 0u);
    // The cast only satisfies the parameter type. The range check refuses the write before the
    // constant is touched.
    EXPECT_EQ(MEM_copy_to_usr(const_cast<char*>(kText), "x", 1), 1u) << "constants are not writable";
    EXPECT_TRUE(MEM_usr_ptr_ok(MEM_USR_READ, kText, sizeof kText));
    EXPECT_FALSE(MEM_usr_ptr_ok(MEM_USR_WRITE, kText, sizeof kText));

    MEM_page_type* page = MEM_page_alloc();
    ASSERT_NE(page, nullptr);
    // 4090 + 6 = 4096 fills the page to its last byte.
    EXPECT_EQ(MEM_copy_to_usr(page->kaddr + 4090, kSource.data(), 6), 0u);
    EXPECT_EQ(page->kaddr[4095], 6);
    // Four of the eight bytes would still fit, but the range is refused as a whole.
    EXPECT_EQ(MEM_copy_to_usr(MEM_ram_base + MEM_ram_size - 4, kSource.data(), 8), 8u) << "past the RAM";
}

TEST_F(UsrAccess, NullAndWrappingPointersAreRefused) {
    uint8_t b = 0;
    EXPECT_EQ(MEM_copy_to_usr(nullptr, kSource.data(), 10), 10u);
    EXPECT_EQ(MEM_copy_from_usr(&b, nullptr, 10), 10u);
    // Null is refused even for a length of 0, while a valid pointer with length 0 passes.
    EXPECT_EQ(MEM_usr_ptr_ok(MEM_USR_READ, nullptr, 0), 0);
    EXPECT_EQ(MEM_usr_ptr_ok(MEM_USR_READ, &b, 0), 1);
    EXPECT_EQ(MEM_usr_strlen(nullptr), ERR_FAULT);
    // Adding 8 to this address wraps round to 4, so a check of the end address alone would see a
    // small, harmless value.
    const auto* wrapping = reinterpret_cast<const void*>(UINTPTR_MAX - 3);
    EXPECT_EQ(MEM_copy_from_usr(&b, wrapping, 8), 8u);
}

TEST_F(UsrAccess, SingleValuesMoveOnlyThroughTheCallersMemory) {
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    EXPECT_EQ(MEM_put_usr_u32(&word, 0x12345678u), ERR_NO_ERR);
    EXPECT_EQ(MEM_put_usr_u16(&half, 0xBEEF), ERR_NO_ERR);
    EXPECT_EQ(MEM_put_usr_u8(&byte, 2), ERR_NO_ERR);
    uint32_t w2 = 0;
    uint16_t h2 = 0;
    uint8_t b2 = 0;
    EXPECT_EQ(MEM_get_usr_u32(&w2, &word), ERR_NO_ERR);
    EXPECT_EQ(MEM_get_usr_u16(&h2, &half), ERR_NO_ERR);
    EXPECT_EQ(MEM_get_usr_u8(&b2, &byte), ERR_NO_ERR);
    EXPECT_EQ(w2, 0x12345678u);
    EXPECT_EQ(h2, 0xBEEF);
    EXPECT_EQ(b2, 2);

    std::vector<uint32_t> heap(1, 7);
    EXPECT_EQ(MEM_put_usr_u32(heap.data(), 1), ERR_FAULT);
    EXPECT_EQ(heap[0], 7u);
    EXPECT_EQ(MEM_get_usr_u32(&w2, nullptr), ERR_FAULT);
    EXPECT_EQ(MEM_put_usr_u8(nullptr, 1), ERR_FAULT);
    // One assert for each of the three refused accesses above.
    ExpectAsserts(3);
}

TEST_F(UsrAccess, StringMustEndInsideTheCallersMemory) {
    std::vector<char> heap = {'a', 'b', 'c', 'd'};
    // Only three of the four characters are registered, so the scan has to stop before the 'd'.
    HostBuf registered(heap.data(), 3);
    EXPECT_EQ(MEM_usr_strlen(heap.data()), ERR_FAULT) << "no terminator in the buffer";
    // The terminator is now the last registered byte, which is enough.
    heap[2] = '\0';
    EXPECT_EQ(MEM_usr_strlen(heap.data()), 2);
    EXPECT_EQ(MEM_usr_strlen(""), 0);
}

TEST_F(UsrAccess, RegistryOfHostBuffersIsBounded) {
    // One byte more than the registry has places, each byte registered as a buffer of its own.
    std::vector<uint8_t> heap(MEM_USR_HOST_BUFS + 1);
    for (uint32_t i = 0; i < MEM_USR_HOST_BUFS; i++)
        ASSERT_EQ(MEM_usr_host_buf_add(&heap[i], 1), ERR_NO_ERR);
    EXPECT_EQ(MEM_usr_host_buf_add(&heap[MEM_USR_HOST_BUFS], 1), ERR_NOMEM);
    // The registry is still full here, so bad arguments are reported ahead of the lack of room.
    EXPECT_EQ(MEM_usr_host_buf_add(nullptr, 1), ERR_INVAL);
    EXPECT_EQ(MEM_usr_host_buf_add(heap.data(), 0), ERR_INVAL);
    for (uint32_t i = 0; i < MEM_USR_HOST_BUFS; i++)
        MEM_usr_host_buf_remove(&heap[i]);
    EXPECT_EQ(MEM_usr_host_buf_add(&heap[MEM_USR_HOST_BUFS], 1), ERR_NO_ERR);
    // Removed before the vector goes, so that no entry is left for freed memory.
    MEM_usr_host_buf_remove(&heap[MEM_USR_HOST_BUFS]);
}

// A privileged entry point refuses to write through a pointer into memory
// that belongs to another thread, and writes the task's own.
TEST_F(UsrAccess, EntryPointRefusesAnotherThreadsStack) {
    // The task's entry is a plain function pointer and its lambda can capture nothing, so the
    // address reaches it through a static.
    static TSK_smphr_stats_type* foreign;
    TSK_smphr_stats_type on_test_stack{};
    on_test_stack.holder = 77;
    foreign = &on_test_stack;
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          // The task waits first and makes its calls only once the test has sent
                          // it an event.
                          TSK_pvg_wait_evnt(&bits);
                          Log(std::to_string(TSK_pvg_get_smphr_stats(9, foreign)));
                          TSK_smphr_stats_type own{};
                          // 77 marks the field as unwritten; the accepted call replaces it with
                          // -1.
                          own.holder = 77;
                          const uint32_t status = TSK_pvg_get_smphr_stats(9, &own);
                          Log(std::to_string(status) + " " + std::to_string(own.holder));
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 20}});
    StartScheduling();
    Send(5);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{std::to_string(TSK_STS_COPY_FAILED), "0 -1"}));
    // The refused call has left the mark on the test's stack alone.
    EXPECT_EQ(on_test_stack.holder, 77);
    ExpectAsserts(1);
}

}  // namespace
