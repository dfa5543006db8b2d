/*
 * Checks that the stack packs and unpacks like dio::Stack_t but fails with its own exception type.
 * The same pushes go into both stacks through their common base and the bytes are compared.
 * Oversized pops then check the message and that the contents survive.
 */
#include "DIO_Stack.h"
#include "THR_Stack.h"

#include <gtest/gtest.h>

namespace {

TEST(ThrStack, PacksLikeTheCallStackAndFailsWithItsOwnException) {
    thr::Stack_t stack;
    dio::Stack_t call;
    for (dio::ByteStack_t* s : {static_cast<dio::ByteStack_t*>(&stack), static_cast<dio::ByteStack_t*>(&call)}) {
        s->PushText(std::wstring(L"Ab"));
        s->PushValue<std::uint32_t>(7);
    }
    EXPECT_EQ(stack.GetBytes(), call.GetBytes());
    EXPECT_EQ(stack.PopValue<std::uint32_t>(), 7u);
    // Values come back in reverse order of pushing, the number before the text.
    EXPECT_EQ(stack.PopWideText(), L"Ab");

    stack.PushValue<std::uint16_t>(0x0201);
    std::wstring message;
    try {
        // The value lies low byte first as 01 02, so four bytes are asked of two. Without a throw,
        // message stays empty and the comparison below fails.
        stack.PopValue<std::uint32_t>();
    } catch (const thr::BadStackException_t& e) {
        message = e.GetMessage();
    }
    EXPECT_EQ(message, dio::DescribeBadStack(4, {0x01, 0x02}));
    // 51 characters: 23 and 14 for the two lines with their breaks, 14 for the heading.
    EXPECT_EQ(message.substr(0, 51), L"Requested Data Size: 4\nStack Size: 2\nStack Contents");
}

TEST(ThrStack, PopsTheTopBytesAndABadPopChangesNothing) {
    thr::Stack_t stack;
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    stack.Push(bytes, sizeof bytes);
    std::uint8_t top[2] = {};
    stack.Pop(top, 2, __FILE__, __LINE__);
    // A pop keeps the bytes in stack order, 04 then 05, not reversed.
    EXPECT_EQ(top[0], 0x04);
    EXPECT_EQ(top[1], 0x05);
    EXPECT_EQ(stack.GetBytes(), (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));

    std::uint8_t four[4] = {};
    std::wstring message;
    try {
        stack.Pop(four, 4, __FILE__, __LINE__);
    } catch (const thr::BadStackException_t& e) {
        message = e.GetMessage();
    }
    const std::wstring header = L"Requested Data Size: 4\nStack Size: 3\nStack Contents:\n";
    ASSERT_EQ(message.rfind(header, 0), 0u) << message;
    // One dump line of the three bytes, from the bottom of the stack.
    EXPECT_NE(message.find(L"01 02 03", header.size()), std::wstring::npos) << message;
    EXPECT_EQ(stack.GetBytes(), (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
    // A pop of zero bytes is valid and removes nothing.
    stack.Pop(four, 0, __FILE__, __LINE__);
    EXPECT_EQ(stack.GetBytes().size(), 3u);
}

}  // namespace
