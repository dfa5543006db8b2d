/*
 * Exercises the value holders, the owning pointers and the checked number conversions. Ownership
 * is observed through Counted_t, which adds to a counter outside the object, so a test can still
 * read the number of deletions after the object is gone. Misuse such as reading an empty holder
 * has to raise glo::Assert_t, and a number too large for its target glo::OutOfRange_t.
 */
#include "GLO_AutoPtr.h"
#include "GLO_NumericCast.h"
#include "GLO_Optional.h"
#include "GLO_PointerVector.h"
#include "GLO_SmartPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counted_t : glo::RefCounter_t {
    explicit Counted_t(int* deletions, bool throwing = false) : deletions(deletions), throwing(throwing) {}
    // An exception leaving a noexcept destructor would end the program through std::terminate, so
    // this one is declared to let it out. The counter rises before the throw, which makes a
    // throwing deletion count too.
    ~Counted_t() noexcept(false) override {
        ++*deletions;
        if (throwing) {
            throw std::runtime_error("destructor");
        }
    }
    int* deletions;
    bool throwing;
};

TEST(Optional, CopiesAreIndependentAndAssignmentRules) {
    glo::Optional_t<std::wstring> a(L"one");
    glo::Optional_t<std::wstring> b(a);
    b.Get() = L"two";
    EXPECT_EQ(a.Get(), L"one");

    const std::wstring& ref = a.Get();
    a = b;  // replaced in place: references stay valid
    EXPECT_EQ(ref, L"two");

    a = a;
    EXPECT_EQ(a.Get(), L"two");

    a = glo::Optional_t<std::wstring>();
    EXPECT_FALSE(a.IsSet());
    EXPECT_THROW(a.Get(), glo::Assert_t);

    a.Assign(L"three");
    a.Reset();
    EXPECT_FALSE(a.IsSet());
}

TEST(AutoPtr, ResetAndNullChecks) {
    int deletions = 0;
    glo::AutoPtr_t<Counted_t> p(new Counted_t(&deletions));
    // Resetting to the pointer already held must not delete it, or p would be left with a dangling
    // pointer.
    p.Reset(p.GetUnchecked());
    EXPECT_EQ(deletions, 0);
    p.Reset(new Counted_t(&deletions));
    EXPECT_EQ(deletions, 1);
    p.Reset();
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(p.GetUnchecked(), nullptr);
    EXPECT_THROW(p.Get(), glo::Assert_t);
    EXPECT_THROW(p->deletions, glo::Assert_t);
}

TEST(SmartPtr, CountsAndDeletesOnLastRelease) {
    int deletions = 0;
    auto* object = new Counted_t(&deletions);
    {
        glo::SmartPtr_t<Counted_t> first(object);
        {
            glo::SmartPtr_t<Counted_t> second(first);
            // The raw pointer may be read here because first still holds a reference.
            EXPECT_EQ(object->GetRefCount(), 2);
            second = first;  // same object: no change
            EXPECT_EQ(object->GetRefCount(), 2);
        }
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);

    glo::SmartPtr_t<Counted_t> null;
    EXPECT_THROW(null->deletions, glo::Assert_t);
}

TEST(SmartPtr, ThrowingDestructorIsSwallowedAndCountIsAtomic) {
    int deletions = 0;
    {
        glo::SmartPtr_t<Counted_t> p(new Counted_t(&deletions, true));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The capture by value gives each thread a reference of its own, on top of the 10000
            // short-lived copies. The count is therefore read only after the joins; a lost update
            // would leave it at something other than 1.
            threads.emplace_back([p] {
                for (int i = 0; i < 10000; ++i) {
                    glo::SmartPtr_t<Counted_t> copy(p);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(p->GetRefCount(), 1);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(PointerVector, DeletingGoesOnPastAThrowingDestructor) {
    int deletions = 0;
    {
        glo::PointerVector_t<Counted_t> list;
        list.push_back(new Counted_t(&deletions));
        list.push_back(new Counted_t(&deletions, true));
        list.push_back(nullptr);
        list.push_back(new Counted_t(&deletions));
    }
    // Three objects and one null entry: the count reaches 3 only if neither the throwing object
    // nor the null stops the deleting.
    EXPECT_EQ(deletions, 3);
}

TEST(NumericCast, Limits) {
    unsigned char byte = 7;
    EXPECT_EQ(glo::NumericCast<unsigned char>(255u, byte, "f", 1), 255);
    EXPECT_EQ(byte, 255);
    byte = 7;
    // 256 is one past the largest unsigned char. The check comes before the store, so the target
    // keeps its 7.
    EXPECT_THROW(glo::NumericCast<unsigned char>(256u, byte, "f", 1), glo::OutOfRange_t);
    EXPECT_EQ(byte, 7);

    std::uint16_t word = 0;
    EXPECT_EQ(glo::NarrowToUShort(65535u, word, "f", 1), 65535);
    EXPECT_THROW(glo::NarrowToUShort(65536u, word, "f", 1), glo::OutOfRange_t);

    std::uint32_t dword = 0;
    EXPECT_EQ(glo::NumericCast<unsigned int>(4294967295u, dword, "f", 1), 4294967295u);
    EXPECT_EQ(glo::NarrowToUInt(4294967295ull, dword, "f", 1), 4294967295u);
    try {
        // 4294967296 is 2 to the power of 32, one past the limit. The exception has to name the
        // file and line handed in by the caller.
        glo::NarrowToULong(4294967296ull, dword, "caller.cpp", 77);
        FAIL();
    } catch (const glo::OutOfRange_t& e) {
        EXPECT_STREQ(e.GetFile(), "caller.cpp");
        EXPECT_EQ(e.GetLine(), 77);
        EXPECT_TRUE(e.GetMessage().empty());
    }
}

}  // namespace
