// The program's label hooks: shield prefixes from the program's string table,
// and every text of the label tables against iconv's conversion of the
// string table to code page 1252.

#include "MDB_pub_lib_eplt.h"
#include "MPL_LabelUtils.h"
#include "MPL_MdbHooks.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ProgramLabelHooks, ShieldPrefixes) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    struct Case_t {
        std::int8_t code;
        std::uint8_t plain;
        const char* prefix;
    };
    const Case_t cases[] = {
        {1, 0, "I-"},   {1, 1, "I-"},    {2, 0, "US "}, {3, 1, "HWY "}, {4, 0, "HWY "}, {4, 1, " "},
        {6, 0, "HWY "}, {6, 2, " "},     {32, 0, "EXIT "}, {0, 0, ""},  {7, 0, ""},     {-1, 0, ""},
        {-128, 1, ""},  {31, 0, ""},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.plain));
        const char* prefix = mpl::MdbGetShieldPrefix(c.code, c.plain);
        ASSERT_NE(nullptr, prefix);
        EXPECT_STREQ(c.prefix, prefix);
    }
    // The texts are loaded once: the reader may keep the pointers.
    EXPECT_EQ(mpl::MdbGetShieldPrefix(3, 0), mpl::MdbGetShieldPrefix(5, 0));
    EXPECT_EQ(mpl::MdbGetShieldPrefix(32, 0), mpl::MdbGetShieldPrefix(32, 1));
}

// ------------------------------------------------------- texts through iconv

// The string table's texts by number (UTF-8, escapes resolved) in the
// section that follows the comment line starting with header.
std::map<std::uint32_t, std::string> TableSection(const std::string& header) {
    const fs::path path = MPL_STRING_TABLE;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::map<std::uint32_t, std::string> texts;
    bool inside = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) == 0) {
            inside = line.rfind(header, 0) == 0;
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (!inside || tab == std::string::npos) {
            continue;
        }
        std::string text;
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                text += line[i];
            } else if (line[i + 1] == 'u') {
                // Only blanks are escaped this way in the table; a wider code
                // point would need UTF-8 here.
                const unsigned long code = std::stoul(line.substr(i + 2, 4), nullptr, 16);
                EXPECT_LT(code, 0x80u) << line;
                text += static_cast<char>(code);
                i += 5;
            } else {
                const char c = line[++i];
                text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
        }
        texts[static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)))] = text;
    }
    return texts;
}

// iconv's name of the program's ANSI code page: CP1252 for an English
// program, UTF-8 where the process's locale is the program's language in
// UTF-8.
std::string IconvTarget() {
    const glo::CodePage_t codePage = win::ProgramAnsiCodePage();
    return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// The texts converted by iconv from UTF-8 to the program's ANSI code page,
// one line each.
std::map<std::uint32_t, std::string> ThroughIconv(const std::map<std::uint32_t, std::string>& texts) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mpl-labels-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    EXPECT_NE(-1, fd);
    std::string lines;
    for (const auto& [number, text] : texts) {
        lines += text + "\n";
    }
    EXPECT_EQ(static_cast<ssize_t>(lines.size()), ::write(fd, lines.data(), lines.size()));
    ::close(fd);
    std::map<std::uint32_t, std::string> converted;
    FILE* pipe = ::popen(("iconv -f UTF-8 -t " + IconvTarget() + " '" + pattern + "'").c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    if (pipe != nullptr) {
        std::string out;
        int c = 0;
        while ((c = std::fgetc(pipe)) != EOF) {
            out += static_cast<char>(c);
        }
        EXPECT_EQ(0, ::pclose(pipe));
        std::size_t start = 0;
        for (const auto& entry : texts) {
            const std::size_t end = out.find('\n', start);
            if (end == std::string::npos) {
                ADD_FAILURE() << "iconv gave fewer lines than texts";
                break;
            }
            converted[entry.first] = out.substr(start, end - start);
            start = end + 1;
        }
    }
    ::unlink(pattern.c_str());
    return converted;
}

// Run as ctest's ProgramLabelHooks.TextsInCodePage1252 too, in a locale of
// another language: there the English program's code page is 1252.
TEST(ProgramLabelHooks, TextsAreTheStringTablesInTheProgramsCodePage) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    RecordProperty("codePage", IconvTarget());
    if (const char* expected = std::getenv("MPL_EXPECTED_CODE_PAGE")) {
        ASSERT_EQ(expected, std::to_string(win::ProgramAnsiCodePage()));
    }

    const std::map<std::uint32_t, std::string> shields =
        ThroughIconv(TableSection("# Highway shield prefixes"));
    ASSERT_EQ(4u, shields.size());
    EXPECT_EQ(shields.at(6521), mpl::MdbGetShieldPrefix(1, 0));
    EXPECT_EQ(shields.at(6522), mpl::MdbGetShieldPrefix(2, 0));
    EXPECT_EQ(shields.at(6523), mpl::MdbGetShieldPrefix(32, 0));
    EXPECT_EQ(shields.at(6524), mpl::MdbGetShieldPrefix(3, 0));

    // Every text the tables can answer, once per entry of the string table
    // (each number is loaded into one string of its own).
    std::map<const char*, std::string> answered;
    using Table_t = const char* (*)(std::int32_t, std::int32_t);
    for (Table_t table : {&mpl::GetAreaTypeLabel, &mpl::GetLineTypeLabel, &mpl::GetPointTypeLabel}) {
        for (std::int32_t type = 0; type < 0x120; ++type) {
            for (std::int32_t subtype = 0; subtype < 0x100; ++subtype) {
                const char* text = table(type, subtype);
                if (*text != '\0') {
                    answered.emplace(text, text);
                }
            }
        }
    }
    answered.emplace(mpl::GetUnknownTypeLabel(), mpl::GetUnknownTypeLabel());
    std::multiset<std::string> got;
    for (const auto& entry : answered) {
        got.insert(entry.second);
    }
    const std::map<std::uint32_t, std::string> names = ThroughIconv(TableSection("# Names of map feature types"));
    ASSERT_FALSE(names.empty());
    std::multiset<std::string> expected;
    for (const auto& entry : names) {
        EXPECT_GE(entry.first, 6300u);
        EXPECT_LE(entry.first, 6781u);
        expected.insert(entry.second);
    }
    EXPECT_EQ(expected, got);

    // The reader's copy of a built-in name (a family without custom types).
    MDB_work_area_tag_type work_area;
    work_area.image.familyId = 0;
    char buffer[152];
    EXPECT_EQ(win::ProgramAnsiCodePage(), mpl::MdbGetTypeLabel(&work_area, 2, 0x46, 0x02, buffer, sizeof buffer));
    EXPECT_EQ(names.at(6520), buffer);
}

}  // namespace
