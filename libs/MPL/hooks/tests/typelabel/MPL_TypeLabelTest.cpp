// Names of feature types as the program's hooks give them to the reader: a
// family's custom draw types from its TYP file (the catalogue's product
// folders are made before the catalogue is first used, hence a program of
// its own), else the built-in names.

#include "GLO_String.h"
#include "MPL_CustomDrawTypes.h"
#include "MPL_Exception.h"
#include "MPL_MdbHooks.h"
#include "MPL_TypFixture.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Builds a temporary catalogue of three families, points the environment at it and asks the label
// hook for type names. A request carries its family id in a work area; the hook looks in that
// family's custom draw types first and falls back to the built-in names. The later tests reach the
// custom draw types directly, to show that each thread gets its own open context and what a failed
// open leaves behind.
constexpr std::uint16_t Coast = 45;    // custom types in style.typ
constexpr std::uint16_t Missing = 46;  // its TYP file is missing
constexpr std::uint16_t Plain = 47;    // no custom types

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An empty typ leaves the TYP element out altogether, which is how a family without custom types
// is described.
std::string InfoXml(const std::string& name, std::uint16_t id, const std::string& typ) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
           "  <Name>" + name + "</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>" + std::to_string(id) +
           "</ID>\n" + (typ.empty() ? "" : "  <TYP>" + typ + "</TYP>\n") +
           "  <SubProduct>\n    <Name>" + name + " Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
           "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n</MapProduct>\n";
}

// Area 0x3C is "Big Lake" (language 4) in code page 1250; area 0x3D and
// line 0x46 are defined without a name.
std::string StyleTyp() {
    mpl::test::Typ_t typ;
    typ.code_page = 1250;
    mpl::test::Bytes_t named = {0x12, 0x56, 0x34, 0x12};
    const mpl::test::Bytes_t names = mpl::test::TypNames({{4, "Big Lake"}, {2, "Grand lac"}});
    named.insert(named.end(), names.begin(), names.end());
    // Only area records are filled in, so the line and point queries of the last test find nothing
    // in this file.
    typ.areas = {{mpl::test::TypAreaKey(0x3C, 0), named}, {mpl::test::TypAreaKey(0x3D, 0), {0x02, 1, 2, 3}}};
    const mpl::test::Bytes_t bytes = mpl::test::BuildTyp(typ);
    return std::string(bytes.begin(), bytes.end());
}

struct Catalogue_t {
    Catalogue_t() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the X's in place, so it needs a writable buffer and the root is taken
        // from its result.
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mpl-typelabel-XXXXXX";
        root = ::mkdtemp(pattern.data());
        const fs::path maps = root / "data" / "vorlix" / "Maps";
        Write(maps / "Coast.vmap" / "info.xml", InfoXml("Coast", Coast, "style.typ"));
        Write(maps / "Coast.vmap" / "style.typ", StyleTyp());
        Write(maps / "Missing.vmap" / "info.xml", InfoXml("Missing", Missing, "none.typ"));
        Write(maps / "Plain.vmap" / "info.xml", InfoXml("Plain", Plain, ""));
        // This file is never written; the path is kept so that a test can look for it in the error
        // message.
        missingPath = (maps / "Missing.vmap" / "none.typ").string();
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
        fs::create_directories(root / "registry");
    }
    ~Catalogue_t() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    std::string missingPath;
};

const Catalogue_t& TheCatalogue() {
    // Made on the first call and destroyed at program exit, so the folders outlast every test that
    // reads them.
    static const Catalogue_t catalogue;
    return catalogue;
}

class TypeLabelTest : public ::testing::Test {
protected:
    // Runs before the first test of the suite, so the environment variables are set before a hook
    // looks up a family.
    static void SetUpTestSuite() {
        TheCatalogue();
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    // Asks the hook for one name and returns it with its code page. Only the family id of the work
    // area is filled in. The buffer starts full of 'x', so a zero in its last byte must come from
    // the hook; size must be at least 1 for that check. An exception from the hook passes on to
    // the caller.
    static std::pair<std::string, std::uint16_t> Label(std::uint16_t family, std::uint8_t kind, std::int32_t type,
                                                       std::int32_t subtype, std::uint32_t size = 152) {
        MDB_work_area_tag_type work_area;
        work_area.image.familyId = family;
        std::string buffer(size, 'x');
        const std::uint16_t codePage = mpl::MdbGetTypeLabel(&work_area, kind, type, subtype, buffer.data(), size);
        EXPECT_EQ('\0', buffer.back()) << "the text ends inside the buffer";
        return {buffer.c_str(), codePage};
    }
};

TEST_F(TypeLabelTest, CustomNamesBeforeBuiltInOnes) {
    // Built-in names come in the program's code page, custom ones in that of the TYP file, so the
    // code page also tells which source answered.
    const auto ansi = static_cast<std::uint16_t>(win::ProgramAnsiCodePage());
    EXPECT_EQ(std::make_pair(std::string("Big Lake"), std::uint16_t(1250)), Label(Coast, 0, 0x3C, 0));
    // Defined without a name, or not defined: the built-in name.
    EXPECT_EQ(std::make_pair(std::string("Lake"), ansi), Label(Coast, 0, 0x3D, 0));
    // The kind takes part in the lookup: 0x46 is River for kind 0 and a different name for kind 2
    // with subtype 2.
    EXPECT_EQ(std::make_pair(std::string("River"), ansi), Label(Coast, 0, 0x46, 0));
    EXPECT_EQ(std::make_pair(std::string("Traffic Seperation Line"), ansi), Label(Coast, 2, 0x46, 2));
    EXPECT_EQ(std::make_pair(std::string("Horn"), ansi), Label(Coast, 4, 0x17, 1));
    // The custom name of 0x3C belongs to kind 0 alone; kind 1 has no name for it at all.
    EXPECT_EQ(std::make_pair(std::string("Unknown"), ansi), Label(Coast, 1, 0x3C, 0));
    EXPECT_EQ(std::make_pair(std::string("Lake"), ansi), Label(Plain, 0, 0x3C, 0));
    // A family absent from the catalogue is no error and gets the built-in name.
    EXPECT_EQ(std::make_pair(std::string("Lake"), ansi), Label(999, 0, 0x3C, 0));
    // Short buffers keep their last byte zero, custom and built-in texts alike.
    EXPECT_EQ("Big", Label(Coast, 0, 0x3C, 0, 4).first);
    // With 4 bytes there is room for three characters and the zero, so Lake is cut to Lak.
    EXPECT_EQ("Lak", Label(Coast, 0, 0x3D, 0, 4).first);
}

TEST_F(TypeLabelTest, AMissingTypFileIsReportedOnceThenClosed) {
    // Contexts belong to threads, so a new thread makes its own first request for the family. The
    // exception has to be caught inside it, since one leaving a thread function ends the program.
    std::thread([&] {
        try {
            Label(Missing, 0, 0x3C, 0);
            ADD_FAILURE() << "no error for the missing file";
        } catch (const mpl::MdbException_t& error) {
            const std::string message = glo::WideToNarrow(error.GetMessage(), glo::Utf8CodePage);
            EXPECT_NE(std::string::npos, message.find("Path: " + TheCatalogue().missingPath + "\n")) << message;
        }
        // The failed open leaves a closed context behind, not a null one, so the next request
        // falls back to the built-in name without throwing.
        EXPECT_FALSE(mpl::GetCustomDrawTypes(Missing)->IsOpen());
        EXPECT_EQ("Lake", Label(Missing, 0, 0x3C, 0).first);
    }).join();
}

TEST_F(TypeLabelTest, EachThreadHasItsOwnOpenContext) {
    mpl::CustomDrawTypes_t* first = nullptr;
    mpl::CustomDrawTypes_t* second = nullptr;
    // The first thread has ended before the second starts, yet its context is still read below:
    // contexts outlive the threads that asked for them.
    std::thread([&] { first = mpl::GetCustomDrawTypes(Coast); }).join();
    std::thread([&] {
        second = mpl::GetCustomDrawTypes(Coast);
        EXPECT_EQ(second, mpl::GetCustomDrawTypes(Coast));
    }).join();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // gettid of a finished thread may come back: only distinct ids are sure.
    if (first != second) {
        EXPECT_TRUE(first->IsOpen());
        EXPECT_TRUE(second->IsOpen());
        // Separate contexts also hold separate file objects.
        EXPECT_NE(first->file.GetUnchecked(), second->file.GetUnchecked());
    }
    mpl::CustomDrawTypes_t* mine = mpl::GetCustomDrawTypes(Coast);
    // Here both threads are alive at once, so their ids must differ and so must their contexts.
    std::thread([&] { EXPECT_NE(mine, mpl::GetCustomDrawTypes(Coast)); }).join();
}

TEST_F(TypeLabelTest, QueriesOfAnOpenContext) {
    mpl::CustomDrawTypes_t* types = mpl::GetCustomDrawTypes(Coast);
    ASSERT_TRUE(types->IsOpen());
    EXPECT_EQ(1250, types->GetCodePage());
    glo::Optional_t<MDB_typ_carea_type> area;
    types->GetArea(0x3C, 0, area);
    ASSERT_TRUE(area.IsSet());
    char buffer[16];
    // The record holds only the position of its name; GetLabel reads the text from there.
    ASSERT_TRUE(types->GetLabel(area.Get().name_position, buffer, sizeof buffer));
    EXPECT_STREQ("Big Lake", buffer);
    // The position that stands for no name gives false, which is what lets the hook turn to the
    // built-in names.
    EXPECT_FALSE(types->GetLabel(MDB_TYP_NONE, buffer, sizeof buffer));
    // An earlier record goes when the next type is not defined.
    types->GetArea(0x50, 0, area);
    EXPECT_FALSE(area.IsSet());
    glo::Optional_t<MDB_typ_cline_type> line;
    types->GetLine(0x46, 2, line);
    EXPECT_FALSE(line.IsSet());
    mpl::CustomPoint_t point;
    types->GetPoint(0x2F, 0x0B, point);
    EXPECT_FALSE(point.info.IsSet());
}

}  // namespace
