/*
 * Checks option parsing, the numbered answers and the help text by calling the cf functions
 * directly, without starting a kernel. Parse builds an argument list as main would receive it, and
 * Text turns a numeric answer back into the string it points to. The cases sit mostly on the edges
 * of the accepted ranges.
 */
#include "CF_Requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The program name goes in front because ParseOptions starts at index 1. The result may outlive
// args, since Options keeps its label in a std::string.
std::optional<cf::Options> Parse(std::vector<const char*> args, std::string& error) {
    args.insert(args.begin(), "cardforge");
    return cf::ParseOptions(static_cast<int>(args.size()), args.data(), error);
}

// Meant for codes 1 to 3; code 0 is a number, and unknown codes would give a null pointer.
const char* Text(const cf::Answers& a, uint32_t code) {
    return reinterpret_cast<const char*>(cf::Answer(a, code));
}

TEST(CardforgeOptions, DefaultsAndValues) {
    std::string error;
    auto defaults = Parse({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->image_size, 4194304u);  // the NOR aviation card
    EXPECT_EQ(defaults->label, "NO NAME");

    // Both values are the largest accepted: the top of uint32_t and a label of exactly 11
    // characters.
    auto given = Parse({"--size", "4294967295", "--label", "FLIGHTPLANS"}, error);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->image_size, 4294967295u);
    EXPECT_EQ(given->label, "FLIGHTPLANS");

    auto empty = Parse({"--label", ""}, error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->label, "NO NAME") << "an empty label is none";
    auto lower = Parse({"--label", "my card #1"}, error);
    ASSERT_TRUE(lower) << error;
    EXPECT_EQ(lower->label, "my card #1");
}

TEST(CardforgeOptions, RefusesWhatTheKernelCannotTake) {
    // The sizes lie just outside the range or carry a trailing letter; "TWELVE CHARS" is one
    // character too long. The bare "--size" is refused because no value follows it.
    const std::vector<std::vector<const char*>> bad = {
        {"--size", "0"},        {"--size", "4294967296"}, {"--size", "12k"},
        {"--label", "TWELVE CHARS"}, {"--size"},           {"--verbose"},
        {"--label", "A.B"},          {"--label", " X"},     {"--label", "Z\xC3\xBCrich"},
        {"--label", "a+b"},          {"--label", "tab\t"},
    };
    for (const auto& args : bad) {
        // A fresh string for each case keeps an earlier message from satisfying the check below.
        std::string error;
        EXPECT_FALSE(Parse(args, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(CardforgeAnswers, RequestsZeroToFour) {
    std::string error;
    cf::Options options;
    options.image_size = 1000;
    options.label = "CARD";
    auto a = cf::MakeAnswers(options, "/tmp/work/image", "/tmp/card.img", error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(cf::Answer(*a, 0), 1000u);
    EXPECT_STREQ(Text(*a, 1), "/tmp/work/image/");
    EXPECT_STREQ(Text(*a, 2), "/tmp/card.img");
    EXPECT_EQ(std::string(Text(*a, 3)), "CARD       ");
    // Four letters and seven blanks make 11, with the terminator right behind them.
    EXPECT_EQ(std::strlen(Text(*a, 3)), 11u);
    EXPECT_EQ(cf::Answer(*a, 4), 0u) << "no NAND simulation file";
    EXPECT_EQ(cf::Answer(*a, 5), 0u);

    // A root that already ends in a slash must not get a second one.
    auto slash = cf::MakeAnswers(options, "/tmp/work/image/", "/tmp/card.img", error);
    ASSERT_TRUE(slash);
    EXPECT_STREQ(Text(*slash, 1), "/tmp/work/image/");
}

// One variable is null and the other empty, so both forms of a missing value are covered.
TEST(CardforgeAnswers, BothVariablesAreNeeded) {
    std::string error;
    EXPECT_FALSE(cf::MakeAnswers({}, nullptr, "/x", error));
    EXPECT_EQ(error, "KZV_LOAD_ROOT is not set");
    EXPECT_FALSE(cf::MakeAnswers({}, "/x/", "", error));
    EXPECT_EQ(error, "KZV_LOAD_OUT is not set");
}

}  // namespace

namespace {

// Whoever runs cardforge learns every exit status from its help, the error
// shutdown's own among them.
TEST(CardforgeUsage, NamesEveryExitStatus) {
    const std::string usage = cf::Usage();
    // The leading blanks tie each number to its column, so a status number elsewhere in the text
    // does not match.
    for (const char* status : {"   0  the image is complete", "   2  usage", "   3  the kernel cannot be loaded",
                               "  71  the card image cannot be mounted", "  72  the kernel stopped",
                               "  73  the folder", "  74  the folder holds", "  75  a file cannot be read",
                               "  76  a file or folder cannot be written", "  77  the card image is full",
                               "  78  the image could not be written", "  79  the image file cannot be made"})
        EXPECT_NE(usage.find(status), std::string::npos) << status;
    EXPECT_NE(usage.find("error shutdown"), std::string::npos);
}

}  // namespace
