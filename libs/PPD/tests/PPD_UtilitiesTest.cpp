// Free space through the PDA program and the size texts of the pane.

#include "PDASIM_PocketPc.h"
#include "PPD_Exception.h"
#include "PPD_Utilities.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(FormatByteCountTest, KilobytesThenMegabytesWithTwoThenOneDecimal) {
    // The pairs sit on both sides of each switch: 512 bytes are half a KB and round up; 1023488
    // bytes are 999.5 KB, which would round to 1000, so they turn into MB; 10239488 bytes are
    // 9999.5 KB, where the second decimal is dropped.
    const struct {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 KB"},           {511, L"0 KB"},          {512, L"1 KB"},
        {1023487, L"999 KB"},   {1023488, L"0.98 MB"},   {10239487, L"9.77 MB"},
        {10239488, L"9.8 MB"},  {10485760, L"10.0 MB"},  {5000000000ULL, L"4768.4 MB"},
    };
    // A decimal comma in the user's locale does not reach the text.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& c : cases) {
        EXPECT_EQ(ppd::FormatByteCount(c.bytes), c.text) << c.bytes;
    }
    // The locale belongs to the whole process, so later tests would otherwise inherit it.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(DiskFreeSpaceTest, EightBytesGiveTheValueAnythingElseNone) {
    pdasim::ScopedPocketPc_t handheld(110);
    handheld.WriteFile("free", "\\Storage Card\t6000000000\n");
    // The value does not fit in 32 bits, so a size cut to them would fail here.
    EXPECT_EQ(ppd::GetDiskFreeSpace(L"\\Storage Card").Get(), 6000000000ULL);
    EXPECT_EQ(handheld.ReadTrace().back().substr(0, 31), "TrovaRapi.dll\tGetDiskFreeSpace\t");
    handheld.SetFault("GetDiskFreeSpace", "short");
    EXPECT_FALSE(ppd::GetDiskFreeSpace(L"\\Storage Card").IsSet());
    handheld.SetFault("GetDiskFreeSpace", "fail:0x80004005:2");
    EXPECT_FALSE(ppd::GetDiskFreeSpace(L"\\Storage Card").IsSet());
    // A reply of too many bytes throws rather than coming back unset.
    handheld.SetFault("GetDiskFreeSpace", "long");
    EXPECT_THROW(ppd::GetDiskFreeSpace(L"\\Storage Card"), ppd::MemoryOverflow_t);
}

}  // namespace
