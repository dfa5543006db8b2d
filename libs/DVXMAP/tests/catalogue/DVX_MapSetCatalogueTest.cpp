// The subfile builders over an installed family: family 7 in the user's Maps
// folder, made before the process's catalogue is first used (the catalogue is
// built once per process, hence a program of its own), with an index and a
// traffic subfile from the reader's fixture builder.

#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Directory.h"
#include "DVX_CbxFile.h"
#include "DVX_CreateMapImage.h"
#include "DVX_FullFolder.h"
#include "DVX_SubfileBuilders.h"
#include "MDR_Trimmer.h"
#include "MPL_FileMedia.h"
#include "MPL_MapDirectory.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "DVX_InstalledFamily.h"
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

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
};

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
        family.spoil(WriteFamily(family.id, family.name, std::string(), false));
    }
}

class MapSetCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool made = (MakeCatalogue(), MakeDamagedFamilies(), true);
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

// The image's files, read back with the container reader.
std::map<std::wstring, std::string> ReadImage(const fs::path& image, const fs::path& scratch) {
    const win::Event_t never(true, false);
    const thr::AbortSignaledFunctor_t cancel(never.GetHandle());
    const dsk::MediaPtr_t media(new mpl::FileMedia_t(win::WidePath(image), true, std::wstring(), cancel));
    const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8));
    std::map<std::wstring, std::string> files;
    dsk::Directory_t& root = *disk->GetPartition(0)->GetRootDirectory();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it->IsDirectory()) continue;
        const std::wstring name = it->GetName();
        dsk::File_t file(name, root, dsk::File_t::ModeRead, disk);
        dsk::ExtractFile(file, win::WidePath(scratch));
        files[name] = ReadAll(scratch);
    }
    return files;
}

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
        EXPECT_THROW(dvx::CreateMapImage(box, m_progress, m_abort, phases, win::WidePath(m_folder / "damaged.img"),
                                         selection, L"Card", glo::Optional_t<std::uint64_t>(), false, false),
                     glo::ExitThread_t);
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

}  // namespace
