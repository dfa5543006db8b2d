/*
 * Checks how errno values become Windows codes and how the error objects turn a code into text. A
 * code reaches an object either as a constructor argument or, when left out, from the thread's
 * last error, so those tests set that value first. Expected messages are mostly built with
 * GetSystemMessage, while two literal texts pin its wording.
 */
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Several errno values share one code, such as EACCES and EPERM with 5, so a code cannot be turned
// back into its errno.
TEST(Error, ErrnoMapsToTheWindowsCodeCallersTestFor) {
    const struct {
        int errnoValue;
        std::uint32_t code;
    } cases[] = {
        {0, 0},           {ENOENT, 2},      {ENOTDIR, 3},     {EACCES, 5},     {EPERM, 5},
        {ENOSPC, 112},    {EDQUOT, 112},    {ENODEV, 21},     {ENXIO, 21},     {ENOMEDIUM, 21},
        {ECANCELED, 995}, {ETIMEDOUT, 1460}, {EEXIST, 183},    {EINVAL, 87},    {EPIPE, 109},
        {EBADF, 6},       {EROFS, 19},      {ENOTEMPTY, 145}, {EBUSY, 170},    {EMFILE, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::ErrorFromErrno(c.errnoValue), c.code) << std::strerror(c.errnoValue);
    }
}

TEST(Error, MessageCarriesCodeAndSystemText) {
    const win::Error_t error("f.cpp", 12, 2);
    EXPECT_EQ(error.GetMessage(), L"Windows Error Code: 2\n" + win::GetSystemMessage(2, 1033));
    EXPECT_EQ(win::GetSystemMessage(2, 1033), L"No such file or directory.\r\n");
    EXPECT_EQ(error.GetSubId(), "2");
    EXPECT_EQ(error.GetCode(), 2u);
    EXPECT_STREQ(error.GetFile(), "f.cpp");
    EXPECT_EQ(error.GetLine(), 12);
    EXPECT_EQ(error.GetSystemMessage(), win::GetSystemMessage(2, 1033));
}

TEST(Error, CodeWithoutTextEndsWithTheLineFeed) {
    const win::Error_t error("f", 1, 0x80004005);
    // The message shows the code unsigned; the sub-id shows the same 32 bits as 2147500037 -
    // 4294967296 = -2147467259.
    EXPECT_EQ(error.GetMessage(), L"Windows Error Code: 2147500037\n");
    EXPECT_EQ(error.GetSubId(), "-2147467259");  // signed in the sub-id
}

TEST(Error, TakesTheThreadsLastError) {
    win::SetLastErrorFromErrno(ENOSPC);
    EXPECT_EQ(win::GetLastError(), 112u);
    EXPECT_EQ(win::Error_t("f", 1).GetCode(), 112u);
    EXPECT_EQ(win::GetSystemMessage(1814, 1033),
              L"The specified resource name cannot be found in the image file.\r\n");
}

TEST(Error, KinAppendThePath) {
    const win::DeviceNotReadyError_t notReady("f", 1, L"/dev/card", 21);
    // No separator is added before the path, so the line break must come from the system text.
    EXPECT_EQ(notReady.GetMessage(), L"Windows Error Code: 21\n" + win::GetSystemMessage(21, 1033) + L"Path: /dev/card");
    EXPECT_EQ(notReady.GetPath(), L"/dev/card");

    win::SetLastError(5);
    const win::FileError_t fileError("f", 1, L"/tmp/x");
    EXPECT_EQ(fileError.GetCode(), 5u);
    EXPECT_EQ(fileError.GetMessage(), L"Windows Error Code: 5\n" + win::GetSystemMessage(5, 1033) + L"Path: /tmp/x");
    // Still 5, so making and reading the errors above must leave the last error unchanged.
    EXPECT_EQ(win::MappedFileError_t("f", 1).GetCode(), 5u);
}

}  // namespace
