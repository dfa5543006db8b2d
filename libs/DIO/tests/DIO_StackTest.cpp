/*
 * Pins the packed layout of the stack and checks that values survive the way back. The first test
 * compares bytes for each kind of value, and the second pops a mixed stack in reverse order. Two
 * more ask for more than the stack holds and expect BadStackException_t. The last one covers the
 * ordering of object ids and needs no stack.
 */
#include "DIO_Stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The bytes run from the bottom of the stack to the top, so the last one listed is the first to be
// popped.
struct PackCase_t {
    const char* name;
    std::function<void(dio::Stack_t&)> push;
    Bytes_t bytes;
};

TEST(Stack, PacksEachKindOfValueByteForByte) {
    // Integers are expected low byte first. The character 0x1F600 becomes the UTF-16 pair D83D
    // DE00; units are pushed from the last to the first, so after the terminator come 00 DE and
    // then 3D D8. The case needs a wchar_t that can hold 0x1F600 in one character.
    const std::vector<PackCase_t> cases = {
        {"32-bit", [](dio::Stack_t& s) { s.PushValue<std::uint32_t>(0x11223344); }, {0x44, 0x33, 0x22, 0x11}},
        {"line", [](dio::Stack_t& s) { s.PushValue<std::uint16_t>(0x1234); }, {0x34, 0x12}},
        {"flag", [](dio::Stack_t& s) { s.PushFlag(true); s.PushFlag(false); }, {1, 0}},
        {"narrow text", [](dio::Stack_t& s) { s.PushText(std::string("Ab")); }, {0, 'b', 'A'}},
        {"narrow text ends at a zero", [](dio::Stack_t& s) { s.PushText(std::string("A\0b", 3)); }, {0, 'A'}},
        {"wide text", [](dio::Stack_t& s) { s.PushText(std::wstring(L"Ab")); }, {0, 0, 'b', 0, 'A', 0}},
        {"empty wide text", [](dio::Stack_t& s) { s.PushText(std::wstring()); }, {0, 0}},
        {"wide text beyond the basic plane",
         [](dio::Stack_t& s) { s.PushText(std::wstring(1, static_cast<wchar_t>(0x1F600))); },
         {0, 0, 0x00, 0xDE, 0x3D, 0xD8}},
        {"object id", [](dio::Stack_t& s) { s.PushObjectId({"Ab", 1}); }, {0, 'b', 'A', 1, 0, 0, 0}},
        {"optional present", [](dio::Stack_t& s) { s.PushOptional(glo::Optional_t<std::uint32_t>(7)); },
         {7, 0, 0, 0, 1}},
        {"optional absent", [](dio::Stack_t& s) { s.PushOptional(glo::Optional_t<std::uint32_t>()); }, {0}},
        {"optional 64-bit",
         [](dio::Stack_t& s) { s.PushOptional(glo::Optional_t<std::uint64_t>(0x0102030405060708)); },
         {8, 7, 6, 5, 4, 3, 2, 1, 1}},
        {"list", [](dio::Stack_t& s) { s.PushList(std::vector<std::uint32_t>{1, 2}); },
         {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"empty list", [](dio::Stack_t& s) { s.PushList(std::vector<std::uint32_t>{}); }, {0, 0, 0, 0}},
        {"list of 64-bit values", [](dio::Stack_t& s) { s.PushList(std::vector<std::uint64_t>{0x10, 0x20}); },
         {0x20, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
    };
    for (const PackCase_t& c : cases) {
        // A new stack for each case, as GetBytes returns everything pushed so far.
        dio::Stack_t stack;
        c.push(stack);
        EXPECT_EQ(stack.GetBytes(), c.bytes) << c.name;
    }
}

TEST(Stack, ValuesComeBackAsPushedInReverseOrder) {
    // The last character lies beyond the basic plane, so it takes two units on the stack and has
    // to be joined again by the pop.
    const std::wstring wide = L"Gr\u00FC\u00DFe \U0001F600";
    dio::Stack_t stack;
    stack.PushValue<std::uint32_t>(5881);
    stack.PushText(wide);
    stack.PushText(std::string("file.cpp"));
    stack.PushValue<std::uint16_t>(412);
    stack.PushOptional(glo::Optional_t<std::uint64_t>());
    // Not in sorted order, so the comparison below would notice items that came back reversed or
    // sorted.
    stack.PushList(std::vector<std::uint64_t>{3, 1, 2});
    stack.PushObjectId({"MessageBoxClass", 1});
    stack.PushFlag(true);

    EXPECT_TRUE(stack.PopFlag());
    EXPECT_EQ(stack.PopObjectId(), (dio::ObjectId_t{"MessageBoxClass", 1}));
    EXPECT_EQ(stack.PopList<std::uint64_t>(), (std::vector<std::uint64_t>{3, 1, 2}));
    EXPECT_FALSE(stack.PopOptional<std::uint64_t>().IsSet());
    EXPECT_EQ(stack.PopValue<std::uint16_t>(), 412);
    EXPECT_EQ(stack.PopNarrowText(), "file.cpp");
    EXPECT_EQ(stack.PopWideText(), wide);
    EXPECT_EQ(stack.PopValue<std::uint32_t>(), 5881u);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, PopBeyondTheBottomReportsSizesAndContents) {
    dio::Stack_t stack;
    const std::uint8_t bytes[] = {0x01, 0x02, 0xAB};
    stack.Push(bytes, sizeof bytes);
    try {
        stack.PopValue<std::uint32_t>();
        FAIL() << "no exception";
    } catch (const dio::BadStackException_t& e) {
        // The dump row has room for 16 bytes: three are shown, and each of the 13 empty places is
        // filled with three spaces.
        EXPECT_EQ(e.GetMessage(), L"Requested Data Size: 4\nStack Size: 3\nStack Contents:\n0000: 01 02 ab " +
                                      std::wstring(13 * 3, L' ') + L"  \n");
        EXPECT_EQ(e.GetSubId(), "");
    }
    EXPECT_EQ(stack.GetSize(), 3u);  // a failed pop takes nothing
}

TEST(Stack, TruncatedValuesFailAsBadStack) {
    dio::Stack_t text;
    text.PushValue<std::uint16_t>('A');  // no terminator under it
    // The first unit reads as the letter A, and the pop of the next one finds the stack empty.
    EXPECT_THROW(text.PopWideText(), dio::BadStackException_t);

    dio::Stack_t list;
    list.PushValue<std::uint32_t>(0xFFFFFFFF);  // a count no stack holds
    // Once the count is popped no bytes remain, so PopList reserves room for min(count, 0 / 4) = 0
    // items and the first item raises the exception.
    EXPECT_THROW(list.PopList<std::uint32_t>(), dio::BadStackException_t);

    dio::Stack_t optional;
    optional.PushFlag(true);
    // The flag promises a value, but nothing lies beneath it.
    EXPECT_THROW(optional.PopOptional<std::uint32_t>(), dio::BadStackException_t);
}

TEST(ObjectId, OrdersByClassNameBytesThenInstance) {
    using Id = dio::ObjectId_t;
    // A name that is the beginning of another sorts first, and the name decides before the
    // instance does, although 9 is greater than 1.
    EXPECT_LT((Id{"ProgressDlg", 9}), (Id{"ProgressDlgClass", 1}));
    EXPECT_LT((Id{"MessageBoxClass", 1}), (Id{"ProgressDlgClass", 1}));
    EXPECT_LT((Id{"A", 1}), (Id{"A", 2}));
    // Z is 0x5A and a is 0x61.
    EXPECT_LT((Id{"Z", 1}), (Id{"a", 1}));  // bytes, not letters
    EXPECT_EQ((Id{dio::FatalDialogClass, 1}), (Id{"FatalDialogClass", 1}));
}

}  // namespace
