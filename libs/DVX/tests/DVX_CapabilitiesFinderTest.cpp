// From a unit's protocol list to its transfer data types.

#include "DVX_CapabilitiesFinder.h"
#include "IOA_Exception.h"
#include "IOA_Protocols.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// "A100 D108 ..." as a protocol list.
ioa::Protocols_t List(const std::string& text) {
    ioa::Protocols_t protocols;
    std::istringstream entries(text);
    // Splits at white space: "A100" becomes the tag 'A' and the number 100. An entry without
    // digits after its first character makes std::stoi throw.
    for (std::string entry; entries >> entry;) {
        protocols.Append({entry[0], static_cast<std::uint16_t>(std::stoi(entry.substr(1)))});
    }
    return protocols;
}

// Lets the finder's exceptions through, which the malformed list test relies on.
dvx::DataTypes_t TypesOf(const std::string& text) {
    dvx::DataTypes_t types;
    dvx::CapabilitiesFinderList_t::Get().FindCapabilities(List(text), types);
    return types;
}

struct Case_t {
    const char* protocols;
    dvx::DataTypes_t types;
};

// Lets a failing case print its protocol text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Case_t& c) { return out << c.protocols; }

class CapabilityList : public ::testing::TestWithParam<Case_t> {};

TEST_P(CapabilityList, GivesItsDataTypes) { EXPECT_EQ(TypesOf(GetParam().protocols), GetParam().types); }

// The order of entries matters: "A301 D310 D301" gives {4, 8}, while "A301 D301 D310" gives
// nothing. A data type can also decide alone, as D108 does against D153 after A100. The set
// compares equal whatever order the types were found in. Cases are named by index because test
// names may not hold the spaces of a protocol list, so inserting a case renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Protocols, CapabilityList,
    ::testing::Values(Case_t{"", {}}, Case_t{"L001 A010 T001", {}}, Case_t{"A100 D108", {2, 6}},
                      Case_t{"A100 D153", {}}, Case_t{"A100 D153 A400 D403", {2, 6}}, Case_t{"A400 D110", {2, 6}},
                      Case_t{"A900", {0, 5, 23}}, Case_t{"A900 A916", {0, 1, 5, 23}}, Case_t{"A916", {}},
                      Case_t{"A201 D202 D108 D210", {3, 7}}, Case_t{"A200 D200 D108", {3, 7}},
                      Case_t{"A201 D202 D108 D211", {}}, Case_t{"A200 D203 D108", {}}, Case_t{"A301 D310 D301", {4, 8}},
                      Case_t{"A300 D300", {4, 8}}, Case_t{"A302 D312 D304", {4, 8}}, Case_t{"A301 D301 D310", {}},
                      Case_t{"A903", {9}}, Case_t{"A905 D900", {10}}, Case_t{"A905 D901", {}},
                      Case_t{"A913 D913", {21, 22}}, Case_t{"A600 D600", {11}}, Case_t{"A601", {14}},
                      Case_t{"A901 D901", {16}}, Case_t{"A901 D902", {16, 17}}, Case_t{"A901 D903", {}},
                      Case_t{"A650", {}}, Case_t{"A650 D100 A700 D650", {15}}, Case_t{"A907 D909", {12}},
                      Case_t{"A907 D906", {}}, Case_t{"A917 D917", {24}}, Case_t{"A918", {}}, Case_t{"A918 D918", {27}},
                      Case_t{"A921", {36}},
                      // A unit as it lists itself.
                      Case_t{"P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A400 D108 A500 D501 "
                             "A600 D600 A601 A700 D700 A800 D800 A900 A902 A903 A907 D907 A916 A917 D917",
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 23, 24}}),
    [](const ::testing::TestParamInfo<Case_t>& info) { return "list" + std::to_string(info.index); });

TEST(CapabilitiesFinder, AMalformedListKeepsWhatWasFoundBeforeIt) {
    dvx::DataTypes_t types;
    // A900 yields 0, 5 and 23 before A100, which has no data type after it, throws. The set is
    // filled through a reference, so those three survive the exception.
    EXPECT_THROW(dvx::CapabilitiesFinderList_t::Get().FindCapabilities(List("A900 A100"), types), ioa::Exception_t);
    EXPECT_EQ(types, (dvx::DataTypes_t{0, 5, 23}));
    // The D202 further on does not serve A100: the next entry after it is already another A
    // protocol.
    EXPECT_THROW(TypesOf("A100 A201 D202"), ioa::Exception_t);
}

TEST(CapabilitiesFinder, FindingEmptiesTheSetFirst) {
    // Neither 42 nor 99 belongs to A903, so either one left in the result would show that old
    // contents were kept.
    dvx::DataTypes_t types{42, 99};
    dvx::CapabilitiesFinderList_t::Get().FindCapabilities(List("A903"), types);
    EXPECT_EQ(types, dvx::DataTypes_t{9});
}

TEST(CapabilitiesFinder, TheListHoldsOneFinder) {
    dvx::CapabilitiesFinderList_t& list = dvx::CapabilitiesFinderList_t::Get();
    EXPECT_EQ(list.size(), 1u);
    // Asking again must return the same object and must not add a second finder to it.
    EXPECT_EQ(&dvx::CapabilitiesFinderList_t::Get(), &list);
    EXPECT_EQ(dvx::CapabilitiesFinderList_t::Get().size(), 1u);
    EXPECT_NE(dynamic_cast<dvx::CapabilitiesFinder_t*>(list[0]), nullptr);
}

}  // namespace
