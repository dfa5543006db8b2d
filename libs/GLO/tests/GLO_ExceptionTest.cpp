/*
 * Checks what the exception classes carry and what they write to the error trace. Tests on the
 * TraceCapture fixture install a writer that collects trace lines in a shared vector, then compare
 * exact lines and their number. The others look at the objects alone: captured stacks, line
 * numbers, messages, sub-ids and the text returned by what().
 */
#include "GLO_Exception.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A function-local static, so the plain function used as writer can reach it without a fixture
// object.
std::vector<std::string>& TraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Stores a copy, since a string_view does not own its characters.
void RecordTrace(std::string_view line) { TraceLines().emplace_back(line); }

// Clears the shared lines before each test, so counts start at zero, and takes the writer out
// afterwards, so that later tests do not go on recording.
class TraceCapture : public ::testing::Test {
protected:
    void SetUp() override {
        TraceLines().clear();
        glo::SetErrorTraceWriter(&RecordTrace);
    }
    void TearDown() override { glo::SetErrorTraceWriter(nullptr); }
};

TEST(Assert, TrueReturnsAndFalseThrowsWithLineCutTo16Bits) {
    EXPECT_TRUE(glo::Assert(true, "f.cpp", 70000));
    try {
        glo::Assert(false, "f.cpp", 70000);
        FAIL();
    } catch (const glo::Assert_t& e) {
        EXPECT_STREQ(e.GetFile(), "f.cpp");
        // 70000 - 65536 = 4464, what is left of the line number in 16 bits.
        EXPECT_EQ(e.GetLine(), 4464);
        EXPECT_FALSE(e.GetStackTrace().empty());
        EXPECT_LE(e.GetStackTrace().size(), glo::ExceptionBase_t::MaxFrames);
    }
}

TEST(Exception, OnlyAssertCapturesAStack) {
    EXPECT_TRUE(glo::Terminate_t("f", 1).GetStackTrace().empty());
    EXPECT_TRUE(glo::Timeout_t("f", 1).GetStackTrace().empty());
    EXPECT_TRUE(glo::OutOfRange_t("f", 1, L"x").GetStackTrace().empty());
    EXPECT_TRUE(glo::CommunicationsError_t("f", 1, L"x").GetStackTrace().empty());
}

TEST(Exception, AssertOnAnotherThreadCapturesItsStack) {
    std::size_t frames = 0;
    // The exception is caught inside the thread, because one that leaves a thread's function ends
    // the program. The join makes the write to frames visible before it is read.
    std::thread([&] {
        try {
            GLO_ASSERT(false);
        } catch (const glo::Assert_t& e) {
            frames = e.GetStackTrace().size();
        }
    }).join();
    EXPECT_GT(frames, 0u);
}

TEST_F(TraceCapture, ConstructionWritesOneLineAndCopiesWriteNone) {
    glo::OutOfRange_t error("f", 12, L"bad");
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_EQ(TraceLines()[0], "Error: f 12 bad\n");

    glo::OutOfRange_t copy(error);
    EXPECT_EQ(TraceLines().size(), 1u);
    EXPECT_STREQ(copy.GetFile(), "f");
    EXPECT_EQ(copy.GetLine(), 12);
    EXPECT_EQ(copy.GetMessage(), L"bad");
}

TEST_F(TraceCapture, WideMessageIsWrittenAsUtf8AndNarrowUnchanged) {
    glo::Exception_t wide("f", 1, L"\u00e9t\u00e9");
    // The narrow message holds the single byte E9. The trace must show that byte as it is, while
    // GetMessage returns it converted to U+00E9.
    glo::Exception_t narrow("g", 2, std::string("caf\xe9"), "id");
    ASSERT_EQ(TraceLines().size(), 2u);
    EXPECT_EQ(TraceLines()[0], "Error: f 1 \xc3\xa9t\xc3\xa9\n");
    EXPECT_EQ(TraceLines()[1], "Error: g 2 caf\xe9\n");
    EXPECT_EQ(narrow.GetMessage(), L"caf\u00e9");
    EXPECT_EQ(narrow.GetSubId(), "id");
}

TEST_F(TraceCapture, DerivedMessageIsAppendedAfterTheTraceLine) {
    win::Error_t error("f", 3, win::ErrorFileNotFound);
    ASSERT_EQ(TraceLines().size(), 1u);
    // The blank before the line end is followed by no message: the line is written before
    // win::Error_t adds its own text.
    EXPECT_EQ(TraceLines()[0], "Error: f 3 \n");
    // rfind from position 0 tests for a prefix, leaving the description after it open.
    EXPECT_EQ(error.GetMessage().rfind(L"Windows Error Code: 2\n", 0), 0u);
}

TEST(Exception, WhatReplacesUnmappableCharactersAndKeepsTextPerThread) {
    glo::Exception_t first("f", 1, L"one \u4e2d");
    glo::Exception_t second("f", 1, L"two");
    // The pointer is kept across later calls on purpose, to show whose call overwrites the buffer
    // behind it.
    const char* text = first.what();
    EXPECT_STREQ(text, "one ?");
    EXPECT_EQ(first.GetMessage(), L"one \u4e2d");
    second.what();
    EXPECT_STREQ(text, "two");  // one buffer per thread, overwritten by the next call

    std::string otherThread;
    std::thread([&] { otherThread = first.what(); }).join();
    EXPECT_EQ(otherThread, "one ?");
    EXPECT_STREQ(text, "two");  // the other thread did not touch this one's text
}

TEST(Exception, AppendersAndFileError) {
    glo::FileError_t error("f", 5, L"/tmp/x");
    error.AppendMessage(L"a");
    error.AppendMessage(L"b");
    error.AppendSubId("s");
    EXPECT_EQ(error.GetMessage(), L"ab");
    EXPECT_EQ(error.GetSubId(), "s");
    EXPECT_EQ(error.GetFileName(), L"/tmp/x");
}

TEST(WinError, MessageAndSignedSubId) {
    win::Error_t error("f", 1, 0x80000005u);
    // 0x80000005 is 2147483653 unsigned; read as a signed 32-bit value it is 2147483653 -
    // 4294967296 = -2147483643. The message keeps the unsigned form.
    EXPECT_EQ(error.GetSubId(), "-2147483643");
    EXPECT_EQ(error.GetMessage().rfind(L"Windows Error Code: 2147483653\n", 0), 0u);

    win::Error_t known("f", 1, win::ErrorNoUnicodeTranslation);
    EXPECT_EQ(known.GetMessage(),
              L"Windows Error Code: 1113\nNo mapping for the Unicode character exists in the target multi-byte "
              L"code page.\r\n");
}

}  // namespace
