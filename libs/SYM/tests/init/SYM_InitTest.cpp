// The phone layer's first use in a process: a failed initialisation leaves
// it unbuilt and the next use tries again. A program of its own, since the
// layer is built once per process.

#include "PDASIM_Phones.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"

#include <gtest/gtest.h>

TEST(NokiaApiStart, AFailedFirstInitialisationIsTriedAgain) {
    pdasim::ScopedPhones_t phones;
    phones.SetFault(L"", "init.first", "0x80000001");
    EXPECT_THROW(sym::NokiaApi_t::Instance(), sym::Exception_t);
    // The simulated library refuses any values but 11, "Nokia" and 0.
    EXPECT_NO_THROW(sym::NokiaApi_t::Instance());
    EXPECT_EQ(pdasim::InstalledPhones().GetInitCount(), 2);
    EXPECT_EQ(&sym::NokiaApi_t::Instance(), &sym::NokiaApi_t::Instance());
    EXPECT_EQ(pdasim::InstalledPhones().GetInitCount(), 2);
}
