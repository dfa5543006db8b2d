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
    EXPECT_EQ(stack.PopWideText(), L"Ab");

    stack.PushValue<std::uint16_t>(0x0201);
    std::wstring message;
    try {
        stack.PopValue<std::uint32_t>();
    } catch (const thr::BadStackException_t& e) {
        message = e.GetMessage();
    }
    EXPECT_EQ(message, dio::DescribeBadStack(4, {0x01, 0x02}));
    EXPECT_EQ(message.substr(0, 51), L"Requested Data Size: 4\nStack Size: 2\nStack Contents");
}

}  // namespace
