// The subfile builders over an installed family: family 7 in the user's Maps
// folder, made before the process's catalogue is first used (the catalogue is
// built once per process, hence a program of its own), with an index and a
// traffic subfile from the reader's fixture builder.

#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Directory.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_CreateMapImage.h"
#include "DVX_FullFolder.h"
#include "DVXMAP_SubfileBuilders.h"
#include "MDR_Trimmer.h"
#include "MPL_FileMedia.h"
#include "MPL_MapDirectory.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "DVXMAP_ImageFamily.h"
#include "DVXMAP_InstalledFamily.h"
#include "TEST_Users.h"
#include "GLO_Exception.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"
#include "WIN_ConstRegValue.h"
#include "WIN_HostPath.h"
#include "WIN_RegKey.h"
#include "WIN_SyncProbe.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dvxmaptest;

// Sets the abort event on its first report, as a user's Cancel would.
class CancellingProgress_t : public thr::Progress_t {
public:
    explicit CancellingProgress_t(win::Event_t& abort) : thr::Progress_t(100), m_abort(abort) {}
    void SetPosition(std::uint32_t position) override {
        thr::Progress_t::SetPosition(position);
        if (m_armed) m_abort.Set();
    }
    bool m_armed = false;

private:
    win::Event_t& m_abort;
};

// Families each damaged in one way, as a user's installation can be; made
// before the catalogue is read, which leaves out a product or family whose
// product file or info.xml it cannot use.
struct DamagedFamily_t {
    std::uint16_t id;
    const char* name;
    const char* damage;
    std::function<void(const fs::path& family)> spoil;
    const wchar_t* named;  // the product or family that message 5797 names
    bool traffic = false;  // installed with a traffic subfile
    bool plainUser = false;  // sent by a user whom file modes bind
};

// The bytes of a file replaced by zeros, its size kept.
void Zero(const fs::path& path) { Write(path, std::string(fs::file_size(path), '\0')); }

// A file in the place of another that only its owner may read: sent by a
// plain user, another user's installed file.
void CloseToOthers(const fs::path& path) { fs::permissions(path, fs::perms::none); }

const std::vector<DamagedFamily_t>& DamagedFamilies() {
    static const std::vector<DamagedFamily_t> families = {
        {31, "Reef", "product file cut short", [](const fs::path& f) { fs::resize_file(f / "maps" / "product.tdb", 20); },
         L"Reef Charts"},
        {32, "Shoal", "product file missing", [](const fs::path& f) { fs::remove(f / "maps" / "product.tdb"); },
         L"Shoal Charts"},
        {33, "Sound", "info.xml missing", [](const fs::path& f) { fs::remove(f / "info.xml"); }, L"Sound Charts"},
        {34, "Cove", "map index damaged", [](const fs::path& f) { Write(f / "coast.idx", "Mid"); }, L"Cove"},
        {35, "Bay", "map index missing", [](const fs::path& f) { fs::remove(f / "coast.idx"); }, L"Bay"},
        {36, "Inlet", "map folder missing", [](const fs::path& f) { fs::remove_all(f / "maps" / "00000001"); },
         L"Inlet Charts"},
        {37, "Fjord", "index subfile missing", [](const fs::path& f) { fs::remove(f / "directory" / "COAST.MDR"); },
         L"Fjord"},
        {38, "Firth", "index subfile cut short",
         [](const fs::path& f) { fs::resize_file(f / "directory" / "COAST.MDR", 800); }, L"Firth"},
        // Its full length, but records inside its sections garbled.
        {41, "Sandbar", "index subfile damaged inside",
         [](const fs::path& f) {
             std::string index = ReadAll(f / "directory" / "COAST.MDR");
             index.replace(574, 4, "\xA5\xA4\xA7\xA6");
             Write(f / "directory" / "COAST.MDR", index);
         },
         L"Sandbar"},
        {39, "Strait", "index folder missing", [](const fs::path& f) { fs::remove_all(f / "directory"); }, L"Strait"},
        {40, "Lagoon", "type file missing", [](const fs::path& f) { fs::remove(f / "Coast.typ"); }, L"Lagoon"},
        {42, "Bight", "subfile missing", [](const fs::path& f) { fs::remove(f / "maps" / "00000001" / "00000001.NOD"); },
         L"Bight Charts"},
        {43, "Haven", "subfile cut short",
         [](const fs::path& f) { fs::resize_file(f / "maps" / "00000001" / "00000001.RGN", 100); }, L"Haven Charts"},
        {44, "Delta", "a folder in a subfile's place",
         [](const fs::path& f) {
             fs::remove(f / "maps" / "00000001" / "00000001.RGN");
             fs::create_directory(f / "maps" / "00000001" / "00000001.RGN");
         },
         L"Delta Charts"},
        {46, "Wash", "traffic subfile missing", [](const fs::path& f) { fs::remove(f / "Coast.trf"); }, L"Wash", true},
        {47, "Marsh", "traffic subfile empty", [](const fs::path& f) { fs::resize_file(f / "Coast.trf", 0); }, L"Marsh",
         true},
        {48, "Fen", "traffic subfile zeroed", [](const fs::path& f) { Zero(f / "Coast.trf"); }, L"Fen", true},
        {49, "Mere", "traffic subfile cut short",
         [](const fs::path& f) { fs::resize_file(f / "Coast.trf", fs::file_size(f / "Coast.trf") / 2); }, L"Mere",
         true},
        {51, "Tarn", "map index cut inside a record", [](const fs::path& f) { fs::resize_file(f / "coast.idx", 30); },
         L"Tarn"},
        {52, "Pool", "map index cut after a record", [](const fs::path& f) { fs::resize_file(f / "coast.idx", 26); },
         L"Pool"},
        {53, "Bog", "a pipe in a subfile's place",
         [](const fs::path& f) {
             fs::remove(f / "maps" / "00000001" / "00000001.RGN");
             ::mkfifo((f / "maps" / "00000001" / "00000001.RGN").c_str(), 0600);
         },
         L"Bog Charts"},
        // Of the listed size, but no map the reader can open.
        {54, "Loch", "tree subfile zeroed", [](const fs::path& f) { Zero(f / "maps" / "00000001" / "00000001.TRE"); },
         L"Loch Charts"},
        {55, "Kyle", "index folder closed to the user", [](const fs::path& f) { CloseToOthers(f / "directory"); },
         L"Kyle", false, true},
        {56, "Rill", "type file closed to the user", [](const fs::path& f) { CloseToOthers(f / "Coast.typ"); }, L"Rill",
         false, true},
        // A set cannot hold an empty file: it would be gone from the device.
        {61, "Cay", "type file empty", [](const fs::path& f) { fs::resize_file(f / "Coast.typ", 0); }, L"Cay"},
        {57, "Brook", "traffic subfile closed to the user", [](const fs::path& f) { CloseToOthers(f / "Coast.trf"); },
         L"Brook", true, true},
        // Its product file names the subfile as no map set can hold it.
        {45, "Mouth", "subfile named beyond 8.3",
         [](const fs::path& f) {
             std::string product = ReadAll(f / "maps" / "product.tdb");
             product.replace(product.find("00000001.RGN"), 12, "0000000001.R");
             Write(f / "maps" / "product.tdb", product);
             fs::rename(f / "maps" / "00000001" / "00000001.RGN", f / "maps" / "00000001" / "0000000001.R");
         },
         L"Mouth Charts"},
    };
    return families;
}

void MakeDamagedFamilies() {
    for (const DamagedFamily_t& family : DamagedFamilies()) {
        family.spoil(WriteFamily(family.id, family.name, std::string(), family.traffic));
    }
}

// The subfiles of a map, as its product file lists them.
std::vector<std::pair<std::string, std::uint32_t>> Listed(const Subfiles_t& files) {
    std::vector<std::pair<std::string, std::uint32_t>> listed;
    for (const auto& [file, bytes] : files) listed.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
    return listed;
}

// Family 8 "Harbour": a separately bought product that numbers its maps as
// family 7 does. Map 1 and map 2, each of its own bytes; a type file of the
// same name as family 7's, with other bytes.
const Subfiles_t& HarbourOne() {
    static const Subfiles_t files = MapSubfiles("00000001", 8001, {{mpl::test::Section_t::Rgn, 2000}});
    return files;
}
const Subfiles_t& HarbourTwo() {
    static const Subfiles_t files = MapSubfiles("00000002", 8002, {{mpl::test::Section_t::Rgn, 2500}});
    return files;
}

void MakeHarbour() {
    const fs::path family =
        WriteFamily(8, "Harbour", Record('L', Leaf(2, "Two", Listed(HarbourTwo()))), false, "Harbour Maps", HarbourOne());
    for (const auto& [file, bytes] : HarbourTwo()) Write(family / "maps" / "00000002" / file, bytes);
    Write(family / "Coast.typ", "harbour types");
}

// Family 50 "Isles", installed through the settings, its maps in images
// whose last file is the routing node subfile: map 1 whole; map 2's image cut
// at half its bytes; map 3's empty; map 4's zeroed; map 5's cut inside its
// first sector; map 6's cut inside the routing node subfile's data, behind
// the header the map reader reads.
const Subfiles_t& IslesMap(std::uint32_t number) {
    static std::map<std::uint32_t, Subfiles_t> maps;
    char base[16];
    std::snprintf(base, sizeof base, "%08u", number);
    auto found = maps.find(number);
    if (found == maps.end()) {
        Subfiles_t files = MapSubfiles(base, 50000 + number,
                                       {{mpl::test::Section_t::Rgn, 20000}, {mpl::test::Section_t::Nod, 6000}});
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const auto& file) { return file.first.find(".DEM") != std::string::npos; }),
                    files.end());
        found = maps.emplace(number, files).first;
    }
    return found->second;
}

fs::path IslesImage(std::uint32_t number) {
    char image[16];
    std::snprintf(image, sizeof image, "%08u.img", number);
    return g_root / "settings-installed" / "Isles" / "images" / image;
}

void MakeIsles() {
    std::vector<ImageMap_t> maps;
    for (std::uint32_t number = 1; number <= 6; ++number) maps.push_back({number, "Isle", IslesMap(number)});
    WriteImageFamily(50, "Isles", maps);
    fs::resize_file(IslesImage(2), fs::file_size(IslesImage(2)) / 2);
    fs::resize_file(IslesImage(3), 0);
    Zero(IslesImage(4));
    fs::resize_file(IslesImage(5), 300);
    fs::resize_file(IslesImage(6), fs::file_size(IslesImage(6)) - 1000);
}

// Family 60 "Twin" of two products in one folder: "Twin North" (60 << 16 | 1)
// with maps 1 and 2, "Twin South" (60 << 16 | 2) with map 3; the index gives
// them the ids 9001, 9002 and 9003.
constexpr std::uint32_t kTwinNorth = 0x3C0001;
constexpr std::uint32_t kTwinSouth = 0x3C0002;

void MakeTwin() {
    const fs::path family = DataHome() / "vorlix" / "Maps" / "Twin.vmap";
    std::string info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
        "  <Name>Twin</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>60</ID>\n  <IDX>twin.idx</IDX>\n";
    std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(3);
    const struct {
        std::uint32_t product;
        const char* name;
        std::vector<std::uint32_t> maps;
    } products[] = {{kTwinNorth, "Twin North", {1, 2}}, {kTwinSouth, "Twin South", {3}}};
    for (const auto& product : products) {
        const std::string folder = product.name;
        info += "  <SubProduct>\n    <Name>" + folder + "</Name>\n    <ID>" + std::to_string(product.product & 0xFFFF) +
                "</ID>\n    <BaseMap>base</BaseMap>\n    <TDB>product.tdb</TDB>\n    <Directory>" + folder +
                "</Directory>\n  </SubProduct>\n";
        std::string tdb = Record('P', U32(product.product) + std::string("\x2C\x01", 2) + folder + '\0' +
                                          std::string("\x01\x00", 2) + "Twin" + '\0');
        for (const std::uint32_t number : product.maps) {
            char base[16];
            std::snprintf(base, sizeof base, "%08u", number);
            const Subfiles_t files = MapSubfiles(base, 9000 + number, {});
            tdb += Record('L', Leaf(number, "Map " + std::to_string(number), Listed(files)));
            for (const auto& [file, bytes] : files) Write(family / folder / base / file, bytes);
            index += U32(9000 + number) + U32(product.product) + U32(number);
        }
        Write(family / folder / "product.tdb", tdb);
        Write(family / folder / "base" / "BASE.TRE", "x");
    }
    Write(family / "info.xml", info + "</MapProduct>\n");
    Write(family / "twin.idx", index);
}

// Family 58 "Sands": its traffic subfile and type file named beyond 8.3, as
// the family's settings give them.
void MakeSands() {
    const fs::path family = WriteFamily(58, "Sands", std::string(), true);
    fs::rename(family / "Coast.trf", family / "Coast-Traffic.trf");
    fs::rename(family / "Coast.typ", family / "CoastStyles.typ");
    std::string info = ReadAll(family / "info.xml");
    info.replace(info.find("Coast.trf"), 9, "Coast-Traffic.trf");
    info.replace(info.find("Coast.typ"), 9, "CoastStyles.typ");
    Write(family / "info.xml", info);
}

// Families 70 "Ness" and 72 "Spit" with type files "Coast.typ", and family 71
// "Point" whose type file is installed as "00000072.typ": the name family
// 72's type file would take beside Ness's. Each has map 1 of a base name of
// its own (00000081, 00000082, 00000083), and type bytes of its own.
void MakeTypeNamesThatMeet() {
    for (const std::uint16_t id : {70, 71, 72}) {
        const std::string name = id == 70 ? "Ness" : id == 71 ? "Point" : "Spit";
        const fs::path family = WriteFamily(id, name, std::string(), false, std::string(),
                                            MapSubfiles("000000" + std::to_string(id + 11), 7000u + id, {}));
        Write(family / "Coast.typ", name + " types");
        if (id == 71) {
            fs::rename(family / "Coast.typ", family / "00000072.typ");
            std::string info = ReadAll(family / "info.xml");
            info.replace(info.find("Coast.typ"), 9, "00000072.typ");
            Write(family / "info.xml", info);
        }
    }
}

class MapSetCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool made = (MakeCatalogue(), MakeDamagedFamilies(), MakeHarbour(), MakeIsles(), MakeTwin(),
                                  MakeSands(), WriteFamily(59, "Dune", std::string(), false),
                                  MakeTypeNamesThatMeet(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
    static void TearDownTestSuite() {}

    MapSetCatalogueTest() : m_folder(g_root / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(m_folder);
        m_selection.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    }

    fs::path m_folder;
    wdb::Database_t m_selection{L"WPT", 10};
    win::Event_t m_abort{true, false};
    thr::Progress_t m_progress{100};
};

TEST_F(MapSetCatalogueTest, SelectedMapsAreGroupedByFamilyWithTheirIndexIds) {
    const dvx::FamilyMaps_t families = dvx::CollectSelectedMapsByFamily(m_selection, m_abort);
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(families.at(7), (std::vector<std::uint32_t>{5001, 5003}));
    EXPECT_EQ(dvx::CollectSelectedFamilies(m_selection, m_abort), (dvx::FamilySet_t{7}));
}

TEST_F(MapSetCatalogueTest, IndexBuilderWritesTheTrimmedIndexAndCopiesTheSortFileThenDeletesBoth) {
    const fs::path mdr = m_folder / "00000007.MDR";
    const fs::path srt = m_folder / "00000007.SRT";
    {
        const win::test::SyncProbe_t syncs;
        dvx::IndexBuilder_t builder(m_progress, m_abort, m_selection, win::WidePath(m_folder));
        EXPECT_EQ(builder.GetFiles(), (dvx::FileList_t{win::WidePath(mdr), win::WidePath(srt)}));
        ASSERT_TRUE(fs::exists(mdr));
        EXPECT_GT(fs::file_size(mdr), 708u);
        EXPECT_LT(fs::file_size(mdr), fs::file_size(g_family / "directory" / "COAST.MDR"));
        EXPECT_EQ(ReadAll(srt), kSort);
        // Work files, deleted once they are in the image: each put in its
        // place whole, none synced.
        EXPECT_EQ(win::test::FolderSteps(syncs.GetCalls(), fs::canonical(m_folder).string()),
                  (std::vector<std::string>{"renamed over 00000007.MDR", "renamed over 00000007.SRT"}));
    }
    EXPECT_FALSE(fs::exists(mdr));
    EXPECT_FALSE(fs::exists(srt));
}

TEST_F(MapSetCatalogueTest, TrafficBuilderListsOnlyAWrittenFile) {
    const fs::path trf = m_folder / "00000007.TRF";
    {
        dvx::TrafficBuilder_t builder(m_progress, m_abort, m_selection, win::WidePath(m_folder));
        EXPECT_EQ(builder.GetFiles(), (dvx::FileList_t{win::WidePath(trf)}));
        EXPECT_GT(fs::file_size(trf), 0u);
    }
    EXPECT_FALSE(fs::exists(trf));

    // Map 3's id has no traffic data: no file, no entry.
    wdb::Database_t none(L"WPT", 10);
    none.InsertMap(wdb::Map_t(3, L"Three", kProduct, L"Coast Charts", L""));
    const dvx::TrafficBuilder_t empty(m_progress, m_abort, none, win::WidePath(m_folder));
    EXPECT_TRUE(empty.GetFiles().empty());
    EXPECT_FALSE(fs::exists(trf));
}

TEST_F(MapSetCatalogueTest, TypeFileIsListedByItsInstalledPath) {
    const dvx::TypeBuilder_t builder(m_abort, m_selection);
    ASSERT_EQ(builder.GetFiles().size(), 1u);
    EXPECT_TRUE(fs::equivalent(win::HostPath(builder.GetFiles().front()), g_family / "Coast.typ"));
}

TEST_F(MapSetCatalogueTest, EstimatePassGivesIndexThenTrafficSizes) {
    std::vector<std::uint32_t> sizes{42};
    dvx::CollectTrimmedSubfileSizes(sizes, m_selection);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 42u);
    EXPECT_GT(sizes[1], 708u);
}

TEST_F(MapSetCatalogueTest, CancelDuringTheTrimLeavesNoFileBehind) {
    CancellingProgress_t progress(m_abort);
    progress.m_armed = true;
    EXPECT_THROW(dvx::IndexBuilder_t(progress, m_abort, m_selection, win::WidePath(m_folder)), glo::Terminate_t);
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(MapSetCatalogueTest, MapOfAFamilyNotInstalledIsAnAssertion) {
    m_selection.InsertMap(wdb::Map_t(1, L"Other", 0x00090001, L"Other", L""));
    EXPECT_THROW(dvx::TypeBuilder_t(m_abort, m_selection), glo::Assert_t);
}

// Runs a command of fixed words and test paths; its status and output.
std::pair<int, std::string> RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, output};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) output.append(buffer, n);
    return {::pclose(pipe), output};
}

// Records the phases in the order they come.
class Phases_t : public dvx::MapImagePhaseChangeIntf_t {
public:
    void BeginIndexPhase() override { seen += "I"; }
    void BeginTrafficPhase() override { seen += "T"; }
    void BeginImagePhase() override { seen += "M"; }
    std::string seen;
};

TEST_F(MapSetCatalogueTest, ImageHoldsTheMapTheTrimmedSubfilesTheTypeFileAndTheMapList) {
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    m_selection.UpdateVolume(wdb::Volume_t{L"Coast set", false});
    const fs::path image = m_folder / "set.img";
    dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                        glo::Optional_t<std::uint64_t>(), false, false);
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(phases.seen, "ITM");
    // The build's private folder, with its trimmed files, is gone.
    for (const auto& entry : fs::directory_iterator(win::HostPath(win::GetProgramWorkFolder()))) {
        EXPECT_EQ(entry.path().filename().string().rfind("mapset-", 0), std::string::npos) << entry.path();
    }

    // Checked with tools that share no code with the container's.
    const auto [verifyStatus, verifyOutput] = RunTool("/usr/sbin/sfdisk --verify '" + image.string() + "'");
    EXPECT_EQ(verifyStatus, 0) << verifyOutput;
    const auto [sumStatus, sum] =
        RunTool("od -An -v -tu1 '" + image.string() + "' | awk '{for (i = 1; i <= NF; i++) s += $i} END {print s % 256}'");
    EXPECT_EQ(sum, "0\n");
    EXPECT_EQ(ReadAll(image).substr(16, 6), "DSKIMG");

    const auto files = ReadImage(image, m_folder / "extracted");
    std::vector<std::wstring> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    // No elevation asked for: no .DEM; routing data on by default: .NOD stays.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"00000001.LBL", L"00000001.NOD", L"00000001.RGN", L"00000001.TRE", L"00000007.MDR",
                                                L"00000007.SRT", L"00000007.TRF", L"CHARTBAY.CBX", L"COAST.TYP"}));
    EXPECT_EQ(files.at(L"00000001.RGN"), kSubfiles[1].second);
    EXPECT_EQ(files.at(L"00000007.SRT"), kSort);
    EXPECT_EQ(files.at(L"COAST.TYP"), "type file");

    Write(m_folder / "read.cbx", files.at(L"CHARTBAY.CBX"));
    wdb::Database_t read(L"WPT", 10);
    ASSERT_TRUE(dvx::ReadCbxFile(win::WidePath(m_folder / "read.cbx"), read));
    ASSERT_EQ(read.GetMaps().size(), 1u);
    EXPECT_EQ(read.GetMaps().begin()->GetNumbers(), (wdb::Map_t::Numbers_t{5001, 5003}));
    EXPECT_EQ(read.GetVolumes().front(), (wdb::Volume_t{L"Coast set", false}));
}

// Every damage of an installed family ends the build with message 5797
// naming the product or the family, before anything is written.
TEST_F(MapSetCatalogueTest, ADamagedInstallationIsToldAsTheProductsFault) {
    for (const DamagedFamily_t& family : DamagedFamilies()) {
        SCOPED_TRACE(family.damage);
        wdb::Database_t selection(L"WPT", 10);
        const std::wstring name(family.name, family.name + std::strlen(family.name));
        selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(family.id), name + L" Charts", L""));
        tui::test::RecordingMessageBox_t box;
        Phases_t phases;
        {
            std::optional<testsupport::PlainFileAccess_t> plain;
            if (family.plainUser) plain.emplace();
            EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(m_folder / "damaged.img"),
                                             selection, L"Card", glo::Optional_t<std::uint64_t>(), false, false),
                         glo::ExitThread_t);
        }
        std::vector<std::wstring> told;
        for (const auto& asked : box.GetAsked()) told.push_back(asked.text);
        EXPECT_EQ(told, std::vector<std::wstring>{L"There is a problem with your \n" + std::wstring(family.named) +
                                                   L" installation.\n\nPlease re-install the product and try again."});
    }
}

// What a map's folder holds besides the subfiles its product lists stays off
// the device and out of the room asked for.
TEST_F(MapSetCatalogueTest, OnlyTheListedSubfilesOfAMapGoIntoTheSet) {
    const fs::path folder = g_family / "maps" / "00000001";
    const std::vector<std::pair<fs::path, std::string>> strays = {
        {folder / "readme.txt", "notes"}, {folder / "00000001.BAK", std::string(300 * 1024, 'B')}, {folder / ".hidden", "x"}};
    // Gone again however the test ends: the other tests use the folder too.
    struct Removed_t {
        const std::vector<std::pair<fs::path, std::string>>& files;
        ~Removed_t() {
            for (const auto& [path, bytes] : files) fs::remove(path);
        }
    } removed{strays};
    for (const auto& [path, bytes] : strays) Write(path, bytes);
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    const fs::path image = m_folder / "set.img";
    dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                        glo::Optional_t<std::uint64_t>(100u << 20), false, false);
    EXPECT_TRUE(box.GetAsked().empty());
    std::vector<std::wstring> names;
    for (const auto& [name, bytes] : ReadImage(image, m_folder / "extracted")) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"00000001.LBL", L"00000001.NOD", L"00000001.RGN", L"00000001.TRE", L"00000007.MDR",
                                                L"00000007.SRT", L"00000007.TRF", L"CHARTBAY.CBX", L"COAST.TYP"}));
}

// The names of an index's points, cities, streets, regions and countries,
// each kind sorted.
std::vector<std::vector<std::string>> IndexNames(MDB_mdr_type& state) {
    const auto name = [&state](void* item, std::uint32_t kind) {
        char buffer[152] = {};
        EXPECT_EQ(MDB_OK, MDB_mdr_get_item_name(&state, item, kind, buffer, 151, MDB_LBL_NARROW)) << kind;
        return std::string(buffer);
    };
    // Every record of a section read with its reader and named as the kind.
    const auto named = [&](int section, auto read, auto record, std::uint32_t kind) {
        std::vector<std::string> out;
        for (std::uint32_t n = 1; n <= state.sections[section].count; ++n) {
            EXPECT_EQ(MDB_OK, read(&state, &record, n)) << section;
            out.push_back(name(&record, kind));
        }
        return out;
    };
    std::vector<std::vector<std::string>> names(1);
    for (std::uint32_t n = 1; n <= state.sections[11].count; ++n) names[0].push_back(name(&n, MDB_ITEM_POINT));
    names.push_back(named(5, MDB_mdr5_read_record, MDB_mdr5_record_type(), MDB_ITEM_CITY));
    names.push_back(named(7, MDB_mdr7_read_record, MDB_street_record_type(), MDB_ITEM_STREET));
    names.push_back(named(28, MDB_mdr28_read_record, MDB_mdr28_record_type(), MDB_ITEM_REGION));
    names.push_back(named(29, MDB_mdr29_read_record, MDB_mdr29_record_type(), MDB_ITEM_COUNTRY));
    for (auto& kind : names) std::sort(kind.begin(), kind.end());
    return names;
}

// A database of files given by name, as a device's image holds them.
mpl::test::MapsDatabaseRef_t DatabaseOf(const std::map<std::wstring, std::string>& files) {
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false));
    for (const auto& [name, bytes] : files) database->Add(name, mpl::test::Bytes_t(bytes.begin(), bytes.end()));
    return database;
}

// The index trimmed to the ids directly, opened as the map directory opens
// it from the installed files, with or without its sort subfile; the time
// stamp blanked.
std::string DirectTrim(const NamedFamily_t& family, const std::vector<std::uint32_t>& ids, bool sorted,
                       const fs::path& output) {
    std::map<std::wstring, std::string> files;
    const std::wstring name(family.name.begin(), family.name.end());
    files[name + L".MDR"] = ReadAll(family.Folder() / "directory" / (family.name + ".MDR"));
    if (sorted) files[name + L".SRT"] = family.sort;
    const mpl::test::MapsDatabaseRef_t database = DatabaseOf(files);
    mpl::MapDirectory_t directory(family.id, database, name);
    mdr::Trimmer_t trimmer(directory);
    trimmer.Trim(win::WidePath(output), ids, nullptr, nullptr);
    std::string bytes = ReadAll(output);
    bytes.replace(14, 7, 7, '\0');
    return bytes;
}

TEST_F(MapSetCatalogueTest, FamiliesWithCodedNamesOrAWideSortGoThroughTheWholeBuildAndReadBack) {
    for (const NamedFamily_t& family : {CodedFamily(), WideSortFamily()}) {
        SCOPED_TRACE(family.name);
        // The first and the third map of the family.
        wdb::Database_t selection(L"WPT", 10);
        const std::vector<std::uint32_t> ids = {family.set.ids[0], family.set.ids[2]};
        for (const std::uint32_t id : ids) selection.InsertMap(wdb::Map_t(id, L"Map", family.Product(), L"Charts", L""));
        tui::test::RecordingMessageBox_t box;
        Phases_t phases;
        const fs::path image = m_folder / (family.name + ".img");
        dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), selection, L"Card",
                            glo::Optional_t<std::uint64_t>(), false, false);
        EXPECT_TRUE(box.GetAsked().empty());

        // The image as a device reads it: the trimmed index (with the sort
        // subfile when the family has one) names every kept item through the
        // kept maps' labels.
        const auto files = ReadImage(image, m_folder / "extracted");
        const std::wstring base = dvx::FamilyFileName(family.id, L"");
        const std::wstring index = base.substr(0, base.size() - 1);
        ASSERT_EQ(files.count(index + L".MDR"), 1u);
        EXPECT_EQ(files.count(index + L".SRT"), family.sort.empty() ? 0u : 1u);
        mpl::MapDirectory_t directory(family.id, DatabaseOf(files), index);
        EXPECT_EQ(directory.sections[15].size, 0u);
        const std::vector<std::vector<std::string>> expected = {
            {"Cafe", "Inn"}, {"Aachen", "Celle"}, {"Elm", "Main", "Main"}, {"East", "North"}, {"Alpha", "Beta"}};
        EXPECT_EQ(IndexNames(directory), expected);

        // Under the family's sort: the same index as a trim made with it, not
        // as one made without.
        if (!family.sort.empty()) {
            std::string built = files.at(index + L".MDR");
            built.replace(14, 7, 7, '\0');
            EXPECT_EQ(built, DirectTrim(family, ids, true, m_folder / "sorted.mdr"));
            EXPECT_NE(built, DirectTrim(family, ids, false, m_folder / "unsorted.mdr"));
        }
    }
}

TEST_F(MapSetCatalogueTest, RefusalsShowTheirMessageAndLeaveTheImageUntouched) {
    struct Case {
        const char* name;
        glo::Optional_t<std::uint64_t> capacity;
        const wchar_t* start;
    };
    const Case cases[] = {
        {"capacity below the map files", glo::Optional_t<std::uint64_t>(2048), L"The map set is approximately "},
        {"no geometry below one sector", glo::Optional_t<std::uint64_t>(100), L"The map set is approximately "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tui::test::RecordingMessageBox_t box;
        Phases_t phases;
        const fs::path image = m_folder / "refused.img";
        EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                                         c.capacity, false, false),
                     glo::ExitThread_t);
        ASSERT_EQ(box.GetAsked().size(), 1u);
        EXPECT_EQ(box.GetAsked()[0].text.rfind(c.start, 0), 0u) << box.GetAsked()[0].text;
        EXPECT_EQ(phases.seen, "");
        EXPECT_FALSE(fs::exists(image));
    }
    // A capacity of 4 GB or more is never refused by the capacity check.
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(m_folder / "big.img"), m_selection, L"Card",
                        glo::Optional_t<std::uint64_t>(1ull << 32), false, false);
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(MapSetCatalogueTest, CancelBeforeTheImagePhaseLeavesTheImageFileUntouched) {
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    const fs::path image = m_folder / "kept.img";
    Write(image, "old image");
    m_abort.Set();
    EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                                     glo::Optional_t<std::uint64_t>(), false, false),
                 glo::ExitThread_t);
    // The selected maps are read before any phase begins: the stop is met
    // there.
    EXPECT_EQ(phases.seen, "");
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(ReadAll(image), "old image");
}

TEST_F(MapSetCatalogueTest, RoutingAndElevationSubfilesFollowTheSettingAndTheRequest) {
    struct Case {
        bool routeCalcData;
        bool includeElevation;
        std::vector<std::wstring> mapFiles;
    };
    const Case cases[] = {
        {true, true, {L"00000001.DEM", L"00000001.LBL", L"00000001.NOD", L"00000001.RGN", L"00000001.TRE"}},
        {false, true, {L"00000001.DEM", L"00000001.LBL", L"00000001.RGN", L"00000001.TRE"}},
        {false, false, {L"00000001.LBL", L"00000001.RGN", L"00000001.TRE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routeCalcData * 2 + c.includeElevation);
        win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"RouteCalcData", true).Set(c.routeCalcData);
        tui::test::RecordingMessageBox_t box;
        Phases_t phases;
        const fs::path image = m_folder / "set.img";
        dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                            glo::Optional_t<std::uint64_t>(), c.includeElevation, false);
        std::vector<std::wstring> mapFiles;
        for (const auto& [name, bytes] : ReadImage(image, m_folder / "extracted")) {
            if (name.rfind(L"00000001.", 0) == 0) mapFiles.push_back(name);
        }
        EXPECT_EQ(mapFiles, c.mapFiles);
        fs::remove(image);
    }
    win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"RouteCalcData", true).Set(true);
}

// Room for the map files (the capacity check passes) but not for the trimmed
// subfiles as well: the message quotes the 42 sectors the build laid out,
// which the estimate falls short of, against the container's 32.
TEST_F(MapSetCatalogueTest, AContainerTooSmallForTheBuiltSetShowsTheTooLargeMessage) {
    for (const bool fillDisk : {false, true}) {
        SCOPED_TRACE(fillDisk);
        tui::test::RecordingMessageBox_t box;
        Phases_t phases;
        const fs::path image = m_folder / "full.img";
        EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                                         glo::Optional_t<std::uint64_t>(16 * 1024), false, fillDisk),
                     glo::ExitThread_t);
        EXPECT_EQ(phases.seen, "ITM");
        ASSERT_EQ(box.GetAsked().size(), 1u);
        EXPECT_EQ(box.GetAsked()[0].text, L"The map set is approximately 21 KB, but only 16 KB is available in the "
                                          L"destination.\nPlease select fewer maps and try again.");
    }
    EXPECT_LT(dvx::EstimateMapImageSize(m_selection, win::WidePath(m_folder / "estimate.cbx"), false), 21u * 1024);
}

}  // namespace

namespace {

// Runs out of memory at its first report once armed: the image phase arms it,
// so the refusal comes from inside the map set file builder.
class ExhaustedProgress_t : public thr::Progress_t {
public:
    ExhaustedProgress_t() : thr::Progress_t(100) {}
    void SetRange(std::uint32_t total, bool notify) override {
        Check();
        thr::Progress_t::SetRange(total, notify);
    }
    void Advance(std::uint32_t delta) override {
        Check();
        thr::Progress_t::Advance(delta);
    }
    bool armed = false;

private:
    void Check() const {
        if (armed) throw std::bad_alloc();
    }
};

class ArmingPhases_t : public dvx::MapImagePhaseChangeIntf_t {
public:
    explicit ArmingPhases_t(ExhaustedProgress_t& progress) : m_progress(progress) {}
    void BeginIndexPhase() override {}
    void BeginTrafficPhase() override {}
    void BeginImagePhase() override { m_progress.armed = true; }

private:
    ExhaustedProgress_t& m_progress;
};

TEST_F(MapSetCatalogueTest, TheRarerRefusalsShowTheirMessage) {
    const std::wstring product = win::ApplicationInfo_t::Get().GetProductName();
    struct Case {
        const char* name;
        std::uint32_t map;
        fs::path image;  // empty: in the test's folder
        bool exhausted;
        std::wstring shown;
    };
    const Case cases[] = {
        {"beyond 4 GB", 5, {}, false,
         L"The map set is larger than 4 GB.  " + product +
             L" only supports sending map sets less than 4 GB in size. \nPlease select fewer maps and try again."},
        // Nothing is ever free below /proc.
        {"no room on the image's file system", 1, "/proc/self/set.img", false,
         L"There is not enough free disk space on /proc.\nPlease free up some space and try again."},
        // Room enough at the start, but every write finds the disk full.
        {"the image's disk fills", 1, "/dev/full", false,
         L"There is not enough free disk space on /dev.\nPlease free up some space and try again."},
        // Found before the container, sized from the product's sizes, runs
        // out of room.
        {"map files larger than their product says", 2, {}, false,
         L"There is a problem with your \nCoast Charts installation.\n\nPlease re-install the product and try again."},
        {"memory runs out", 1, {}, true,
         L"There is not enough memory available on your PC. Please try selecting fewer maps; or increase the amount "
         L"of virtual or physical memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wdb::Database_t selection(L"WPT", 10);
        selection.InsertMap(wdb::Map_t(c.map, L"Map", kProduct, L"Coast Charts", L""));
        tui::test::RecordingMessageBox_t box;
        ExhaustedProgress_t progress;
        ArmingPhases_t phases(progress);
        Phases_t quiet;
        const fs::path image = c.image.empty() ? m_folder / "refused.img" : c.image;
        dvx::MapImagePhaseChangeIntf_t& listener = c.exhausted ? static_cast<dvx::MapImagePhaseChangeIntf_t&>(phases)
                                                               : static_cast<dvx::MapImagePhaseChangeIntf_t&>(quiet);
        EXPECT_THROW(dvx::CreateMapImage(box, progress, m_abort, listener, win::WidePath(image), selection, L"Card",
                                         glo::Optional_t<std::uint64_t>(), false, false),
                     glo::ExitThread_t);
        ASSERT_EQ(box.GetAsked().size(), 1u);
        EXPECT_EQ(box.GetAsked()[0].text, c.shown);
        EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
        fs::remove(m_folder / "refused.img");
    }
}

// The trimmed subfiles are written to the work folder before the image: that
// disk filling is told naming it, with no image left behind.
TEST_F(MapSetCatalogueTest, AWorkFolderThatFillsDuringTheTrimIsToldNamingItsDisk) {
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    const std::wstring work = win::GetProgramWorkFolder();
    const fs::path image = m_folder / "refused.img";
    {
        const dvx::test::FullFolder_t full(win::HostPath(work).string());
        EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(image), m_selection, L"Card",
                                         glo::Optional_t<std::uint64_t>(), false, false),
                     glo::ExitThread_t);
    }
    EXPECT_EQ(phases.seen, "I");
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"There is not enough free disk space on " + dvx::DriveOfPath(work) +
                                          L".\nPlease free up some space and try again.");
    EXPECT_FALSE(fs::exists(image));
}

// ------------------------------------------- products that meet, products cut

// A set made without a word: the image's files.
std::map<std::wstring, std::string> BuildQuietly(const wdb::Database_t& selection, const fs::path& folder) {
    tui::test::RecordingMessageBox_t box;
    Phases_t phases;
    thr::Progress_t progress(100);
    const win::Event_t abort(true, false);
    const fs::path image = folder / "set.img";
    fs::remove(image);
    dvx::CreateMapImage(box, progress, abort, phases, win::WidePath(image), selection, L"Card",
                        glo::Optional_t<std::uint64_t>(), false, false);
    EXPECT_TRUE(box.GetAsked().empty());
    return ReadImage(image, folder / "extracted");
}

// The one message of a refused build.
std::wstring Refusal(const wdb::Database_t& selection, const fs::path& folder,
                     dvx::MapImagePhaseChangeIntf_t* listener = nullptr) {
    tui::test::RecordingMessageBox_t box;
    Phases_t quiet;
    thr::Progress_t progress(100);
    const win::Event_t abort(true, false);
    const fs::path image = folder / "refused.img";
    fs::remove(image);
    EXPECT_THROW(dvx::CreateMapImage(box, progress, abort, listener != nullptr ? *listener : quiet,
                                     win::WidePath(image), selection, L"Card", glo::Optional_t<std::uint64_t>(), false,
                                     false),
                 glo::ExitThread_t);
    if (box.GetAsked().size() != 1u) {
        ADD_FAILURE() << box.GetAsked().size() << " messages";
        return std::wstring();
    }
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
    return box.GetAsked()[0].text;
}

std::wstring Damaged(const std::wstring& product) {
    return L"There is a problem with your \n" + product + L" installation.\n\nPlease re-install the product and try again.";
}

// The subfiles of the set that belong to one map number.
std::map<std::wstring, std::string> MapFiles(const std::map<std::wstring, std::string>& files,
                                             const std::wstring& base) {
    std::map<std::wstring, std::string> out;
    for (const auto& [name, bytes] : files) {
        if (name.rfind(base + L".", 0) == 0) out.emplace(name, bytes);
    }
    return out;
}

std::map<std::wstring, std::string> Expected(const Subfiles_t& files, bool withElevation = false) {
    std::map<std::wstring, std::string> out;
    for (const auto& [name, bytes] : files) {
        if (!withElevation && name.find(".DEM") != std::string::npos) continue;
        out.emplace(std::wstring(name.begin(), name.end()), bytes);
    }
    return out;
}

// The map list of a set.
wdb::Database_t MapList(const std::map<std::wstring, std::string>& files, const fs::path& folder) {
    Write(folder / "list.cbx", files.at(L"CHARTBAY.CBX"));
    wdb::Database_t list(L"WPT", 10);
    EXPECT_TRUE(dvx::ReadCbxFile(win::WidePath(folder / "list.cbx"), list));
    return list;
}

// Two products that both number a map 1: a device cannot hold both, so the
// send is refused naming both maps and their products, before anything is
// built. Their type files of one name both go in, one under the family id.
TEST_F(MapSetCatalogueTest, TwoMapsOfOneNumberAreRefusedAndTypeFilesOfOneNameBothGoIn) {
    wdb::Database_t both(L"WPT", 10);
    both.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    both.InsertMap(wdb::Map_t(1, L"One", ProductOf(8), L"Harbour Charts", L""));
    Phases_t phases;
    EXPECT_EQ(Refusal(both, m_folder, &phases),
              L"The maps \"One\" of Coast Charts and \"One\" of Harbour Charts both need the file 00000001.TRE on "
              L"the device, which can hold only one of them.\nPlease select only one of these maps and try again.");
    EXPECT_EQ(phases.seen, "");

    wdb::Database_t apart(L"WPT", 10);
    apart.InsertMap(wdb::Map_t(1, L"One", kProduct, L"Coast Charts", L""));
    apart.InsertMap(wdb::Map_t(2, L"Two", ProductOf(8), L"Harbour Charts", L""));
    const auto files = BuildQuietly(apart, m_folder);
    EXPECT_EQ(MapFiles(files, L"00000001"), Expected(kSubfiles));
    EXPECT_EQ(MapFiles(files, L"00000002"), Expected(HarbourTwo()));
    EXPECT_EQ(files.at(L"COAST.TYP"), "type file");
    EXPECT_EQ(files.at(L"00000008.TYP"), "harbour types");
    const wdb::Database_t list = MapList(files, m_folder);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
    for (const wdb::Map_t& map : list.GetMaps()) listed.emplace_back(map.GetProductNumber(), map.GetRegionNumber());
    EXPECT_EQ(listed, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kProduct, 1}, {ProductOf(8), 2}}));
}

// A product's map image that is cut short, empty, zeroed or cut inside its
// first sector is the product's damage, never unwritten space in a map's
// place; a whole one goes in byte for byte.
TEST_F(MapSetCatalogueTest, ADamagedProductImageIsTheProductsDamage) {
    const struct {
        const char* damage;
        std::uint32_t map;
    } cases[] = {{"cut at half its bytes", 2}, {"empty", 3}, {"zeroed", 4}, {"cut inside its first sector", 5},
                 {"cut where the reader does not look", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        wdb::Database_t selection(L"WPT", 10);
        selection.InsertMap(wdb::Map_t(c.map, L"Isle", ProductOf(50), L"Isles Charts", L""));
        EXPECT_EQ(Refusal(selection, m_folder), Damaged(L"Isles Charts"));
    }
    wdb::Database_t whole(L"WPT", 10);
    whole.InsertMap(wdb::Map_t(1, L"Isle", ProductOf(50), L"Isles Charts", L""));
    const auto files = BuildQuietly(whole, m_folder);
    EXPECT_EQ(MapFiles(files, L"00000001"), Expected(IslesMap(1)));
    EXPECT_EQ(MapList(files, m_folder).GetMaps().begin()->GetNumbers(), (wdb::Map_t::Numbers_t{50001}));
}

// The traffic subfile and the type file a family's settings name beyond 8.3
// go in under names the set can hold: the family id.
TEST_F(MapSetCatalogueTest, LongFamilyFileNamesGoInUnderTheFamilyId) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(58), L"Sands Charts", L""));
    const auto files = BuildQuietly(selection, m_folder);
    EXPECT_EQ(files.count(L"00000058.TRF"), 1u);
    EXPECT_EQ(files.at(L"00000058.TYP"), "type file");
    EXPECT_EQ(MapFiles(files, L"00000001"), Expected(kSubfiles));
}

// A type file takes the first name free in the set: its own, then the family
// id's, then names no family's id gives; none is refused as a map's.
TEST_F(MapSetCatalogueTest, ATypeFileTakesTheFirstFreeName) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(70), L"Ness Charts", L""));
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(71), L"Point Charts", L""));
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(72), L"Spit Charts", L""));
    const auto files = BuildQuietly(selection, m_folder);
    std::map<std::wstring, std::string> types;
    for (const auto& [name, bytes] : files) {
        if (name.find(L".TYP") != std::wstring::npos) types.emplace(name, bytes);
    }
    EXPECT_EQ(types, (std::map<std::wstring, std::string>{
                         {L"COAST.TYP", "Ness types"}, {L"00000072.TYP", "Point types"}, {L"00065608.TYP", "Spit types"}}));
    EXPECT_EQ(MapList(files, m_folder).GetMaps().size(), 3u);
}

// A map list that names a product whose product file cannot be used (or
// that is not installed) is written and read with the list's own texts, as
// one of a product not installed: the catalogue tells such a product as
// damaged, which the map list does not mind.
TEST_F(MapSetCatalogueTest, AMapListNamingAProductThatCannotBeUsedIsWrittenAndRead) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(31), L"Reef Charts", L""));
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(99), L"Nowhere Charts", L""));
    const fs::path list = m_folder / "list.cbx";
    dvx::WriteCbxFile(selection, win::WidePath(list));
    wdb::Database_t read(L"WPT", 10);
    ASSERT_TRUE(dvx::ReadCbxFile(win::WidePath(list), read));
    std::vector<std::wstring> products;
    for (const wdb::Map_t& map : read.GetMaps()) products.push_back(map.GetText2());
    EXPECT_EQ(products, (std::vector<std::wstring>{L"Reef Charts", L"Nowhere Charts"}));
}

// A stray pipe in a map's folder is none of its files.
TEST_F(MapSetCatalogueTest, APipeBesideAMapsSubfilesIsLeftOut) {
    const fs::path pipe = g_family / "maps" / "00000001" / "00000001.PIP";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto files = BuildQuietly(m_selection, m_folder);
    fs::remove(pipe);
    EXPECT_EQ(MapFiles(files, L"00000001"), Expected(kSubfiles));
}

// Its folder goes (its drive is pulled) while the set is built: the product
// is whole, so the user is told which folder can no longer be reached (the
// family's, whose type file the build reads first).
class FolderPuller_t : public dvx::MapImagePhaseChangeIntf_t {
public:
    FolderPuller_t(fs::path folder, fs::path away) : m_folder(std::move(folder)), m_away(std::move(away)) {}
    ~FolderPuller_t() override {
        if (fs::exists(m_away)) fs::rename(m_away, m_folder);
    }
    void BeginIndexPhase() override {}
    void BeginTrafficPhase() override {}
    void BeginImagePhase() override { fs::rename(m_folder, m_away); }

private:
    fs::path m_folder;
    fs::path m_away;
};

TEST_F(MapSetCatalogueTest, AProductFolderGoneDuringTheBuildIsToldNamingIt) {
    const fs::path family = DataHome() / "vorlix" / "Maps" / "Dune.vmap";
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", ProductOf(59), L"Dune Charts", L""));
    // The family's folder, or its product's folder of maps alone (a map
    // folder missing inside it is a damaged product, above).
    for (const fs::path& pulled : {family, family / "maps"}) {
        SCOPED_TRACE(pulled.string());
        FolderPuller_t puller(pulled, g_root / "pulled");
        EXPECT_EQ(Refusal(selection, m_folder, &puller),
                  L"The folder " + win::WidePath(pulled) +
                      L"/ can no longer be reached.\nPlease make sure that it is available and try again.");
    }
}

// The whole-product flag of each product of a family of two counts only that
// product's maps.
TEST_F(MapSetCatalogueTest, AProductIsWholeWithItsOwnMapsAlone) {
    const auto flags = [this](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& maps) {
        wdb::Database_t selection(L"WPT", 10);
        for (const auto& [product, number] : maps) {
            selection.InsertMap(wdb::Map_t(number, L"Map", product, product == kTwinNorth ? L"Twin North" : L"Twin South",
                                           L""));
        }
        const auto files = BuildQuietly(selection, m_folder);
        std::map<std::uint32_t, bool> whole;
        const std::string cbx = files.at(L"CHARTBAY.CBX");
        for (std::size_t at = 0; at + 3 <= cbx.size();) {
            const std::size_t length = static_cast<std::uint8_t>(cbx[at + 1]) | static_cast<std::uint8_t>(cbx[at + 2]) << 8;
            if (cbx[at] == 'P') {
                const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<std::uint8_t>(cbx[at + 3 + i])); };
                whole[byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24] = byte(6) != 0;
            }
            at += 3 + length;
        }
        return whole;
    };
    using Flags_t = std::map<std::uint32_t, bool>;
    EXPECT_EQ(flags({{kTwinNorth, 1}, {kTwinNorth, 2}}), (Flags_t{{kTwinNorth, true}}));
    EXPECT_EQ(flags({{kTwinNorth, 1}}), (Flags_t{{kTwinNorth, false}}));
    EXPECT_EQ(flags({{kTwinNorth, 1}, {kTwinNorth, 2}, {kTwinSouth, 3}}),
              (Flags_t{{kTwinNorth, true}, {kTwinSouth, true}}));
    EXPECT_EQ(flags({{kTwinNorth, 2}, {kTwinSouth, 3}}), (Flags_t{{kTwinNorth, false}, {kTwinSouth, true}}));
}

}  // namespace
