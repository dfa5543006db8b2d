#include "DSK_File.h"

#include "FIL_FileIntf.h"

#include <gtest/gtest.h>

namespace {

TEST(DiskImageFile, ClosedFileRefusesItsPosition) {
    fil::FilePtr_t held(new dsk::File_t);
    auto& file = static_cast<dsk::File_t&>(*held);
    EXPECT_FALSE(file.IsOpen());
    try {
        held->Tell();
        FAIL() << "Tell on a closed file";
    } catch (const fil::FileNotOpen_t& error) {
        EXPECT_EQ(L"", error.GetFileName());
        EXPECT_EQ(L"", error.GetMessage());
    }
    const std::uint8_t* window = reinterpret_cast<const std::uint8_t*>(1);
    EXPECT_EQ(0u, held->GetReadWindow(window));
    EXPECT_EQ(nullptr, window);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
