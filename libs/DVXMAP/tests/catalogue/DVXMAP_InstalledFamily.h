#pragma once
// An installed map family for the tests of the map set build and of the
// device kinds that send map sets: family 7 "Coast" in the user's Maps
// folder, made before the process's catalogue is first used (the catalogue is
// built once per process, so the programs that use it are programs of their
// own), with an index and a traffic subfile from the reader's fixture builder;
// two families whose indexes name their items (one Huffman-coded, one under a
// wide sort); and the image read back with the container reader and outside
// tools.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "MPL_FileMedia.h"
#include "MPL_MapFixture.h"
#include "MPL_NamedSetFixture.h"
#include "MPL_SortFixture.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"
#include "THR_CancelRequested.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dvxmaptest {

namespace fs = std::filesystem;

inline void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

inline constexpr std::uint32_t kProduct = 0x00070001;

using Subfiles_t = std::vector<std::pair<std::string, std::string>>;

// A map the map reader opens, from the reader's fixture builder: its tree
// (with the map id), region, label, routing node and elevation subfiles under
// the base name, each filled up to the size given with bytes of its own.
inline Subfiles_t MapSubfiles(const std::string& base, std::uint32_t mapId,
                              const std::map<mpl::test::Section_t, std::size_t>& sizes) {
    mpl::test::Map_t map;
    map.tre.map_id = mapId;
    map.net.reset();
    map.nod = mpl::test::Nod_t();
    map.dem = mpl::test::Dem_t();
    Subfiles_t files;
    char fill = static_cast<char>('a' + mapId % 20);
    for (const auto& [section, bytes] : mpl::test::BuildSubfiles(map)) {
        std::string file(bytes.begin(), bytes.end());
        const auto size = sizes.find(section);
        if (size != sizes.end() && file.size() < size->second) file.resize(size->second, fill);
        files.emplace_back(base + mpl::test::Extension(section), file);
        ++fill;
    }
    // The region subfile second, as the tests name it.
    std::stable_partition(files.begin(), files.end(),
                          [](const auto& file) { return file.first.find(".TRE") != std::string::npos; });
    std::stable_partition(files.begin() + 1, files.end(),
                          [](const auto& file) { return file.first.find(".RGN") != std::string::npos; });
    return files;
}

// Map 1 of family 7: tree, region, routing node, elevation and label
// subfiles, the region subfile second.
inline const Subfiles_t kSubfiles = MapSubfiles(
    "00000001", 5001,
    {{mpl::test::Section_t::Tre, 700}, {mpl::test::Section_t::Rgn, 3000}, {mpl::test::Section_t::Nod, 900},
     {mpl::test::Section_t::Dem, 1200}, {mpl::test::Section_t::Lbl, 600}});

inline std::string Record(char type, const std::string& body) {
    return std::string(1, type) + static_cast<char>(body.size() & 0xFF) + static_cast<char>(body.size() >> 8) + body;
}
// The sort subfile beside family 7's index: a description of single bytes
// for the index's sort identifier (0).
inline std::string CoastSort() {
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(0, 1, {{'a', {10, 1, 1, 0, 0}}, {'b', {11, 1, 1, 0, 0}}})};
    return Text(mpl::test::BuildSrt(srt));
}
inline const std::string kSort = CoastSort();

// A map record of the product file: the number, the name and the subfiles
// with their sizes.
inline std::string Leaf(std::uint32_t number, const std::string& name,
                        const std::vector<std::pair<std::string, std::uint32_t>>& subfiles) {
    std::string leaf = U32(number) + U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + name + std::string(1, '\0') +
                       std::string("\x07\x00", 2) + static_cast<char>(subfiles.size()) + std::string(1, '\0');
    for (const auto& [file, size] : subfiles) leaf += U32(size);
    leaf += std::string("\x09\x01\x02", 3) + U32(0);
    for (const auto& [file, size] : subfiles) leaf += file + std::string(1, '\0');
    return leaf;
}

inline fs::path g_root;
inline fs::path g_family;

// The user's data folder, in a home named with a letter beyond ASCII.
inline fs::path DataHome() { return g_root / "józef" / "data"; }

inline std::uint32_t ProductOf(std::uint16_t familyId) { return std::uint32_t(familyId) << 16 | 1; }

// A family like family 7 "Coast" in the user's Maps folder, as
// "<folder>.vmap" (the folder named as the family unless given): product
// id << 16 | 1 "<name> Charts" with map 1 and its four subfiles, then the
// further map records given (whose subfiles are the caller's); its map index
// gives map 1 the ids 5001 and 5003, map 2 the id 5002 and map 3 the id 5009,
// which no subfile holds. The index and sort subfiles, the type file and,
// when asked, the traffic subfile. Map 1's subfiles are family 7's unless
// given. Its folder.
inline fs::path WriteFamily(std::uint16_t id, const std::string& name, const std::string& furtherMaps,
                            bool traffic, const std::string& folder = std::string(),
                            const Subfiles_t& mapOne = kSubfiles) {
    const fs::path family = DataHome() / "vorlix" / "Maps" / ((folder.empty() ? name : folder) + ".vmap");
    const std::uint32_t product = ProductOf(id);
    Write(family / "info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
          "  <Name>" + name + "</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>" + std::to_string(id) +
              "</ID>\n  <IDX>coast.idx</IDX>\n  <MDR>directory</MDR>\n" +
              (traffic ? "  <TRF>Coast.trf</TRF>\n" : "") +
              "  <TYP>Coast.typ</TYP>\n"
              "  <SubProduct>\n    <Name>" + name + " Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
              "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
              "</MapProduct>\n");
    std::string body = U32(product) + std::string("\x2C\x01", 2) + name + " Charts" + std::string(1, '\0') +
                       std::string("\x01\x00", 2) + name + std::string(1, '\0');
    std::vector<std::pair<std::string, std::uint32_t>> one;
    for (const auto& [file, bytes] : mapOne) one.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
    Write(family / "maps" / "product.tdb", Record('P', body) + Record('L', Leaf(1, "One", one)) + furtherMaps);
    for (const auto& [file, bytes] : mapOne) Write(family / "maps" / "00000001" / file, bytes);
    Write(family / "maps" / "base" / "BASE.TRE", "x");
    Write(family / "directory" / "COAST.MDR", Text(mpl::test::BuildTrimIndex(mpl::test::ExampleTrimIndex())));
    Write(family / "directory" / "COAST.SRT", kSort);
    if (traffic) {
        mpl::test::Trf_t trafficFile = mpl::test::ExampleTrf();
        trafficFile.map_ids = {0, 5001, 5002};
        const mpl::test::Bytes_t trafficBytes = mpl::test::BuildTrf(trafficFile).bytes;
        Write(family / "Coast.trf", Text(trafficBytes));
        // The test hooks open plain files from the folders registered with them.
        mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t());
        folder->Add(L"Coast.trf", trafficBytes);
        mpl::test::RegisterFolder(win::WidePath(family) + L"/", folder);
    }
    Write(family / "Coast.typ", "type file");
    Write(family / "coast.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(4) + U32(5001) + U32(product) +
                                     U32(1) + U32(5002) + U32(product) + U32(2) + U32(5003) + U32(product) +
                                     U32(1) + U32(5009) + U32(product) + U32(3));
    return family;
}

// Family 7 "Coast", product 0x70001, with its traffic subfile (see
// WriteFamily) in the folder "Côte Maps.vmap", in a new folder that stands
// for the user's home. The home and the temporary folder are named with
// letters beyond ASCII too, as many users' are, so every map set these
// programs build goes through such paths.
inline void MakeFamily(const std::string& furtherMaps) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/dvxmap-catalogue-XXXXXX";
    g_root = ::mkdtemp(pattern.data());
    g_family = WriteFamily(7, "Coast", furtherMaps, true, "Côte Maps");
    ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    fs::create_directories(g_root / "tmp-é");
    ::setenv("TMPDIR", (g_root / "tmp-é").c_str(), 1);
    if (win::GetTempFolder().find(L"/tmp-\u00e9/") == std::wstring::npos) {
        throw std::logic_error("the temporary folder was taken before the test's own was set");
    }
    ::setenv("VORLIX_REGISTRY_DIR", (g_root / "registry").c_str(), 1);
    fs::create_directories(g_root / "registry");
}

// A family whose index names its items (the fixture builder's named map set,
// its maps numbered by their identifiers), beside family 7 in the same Maps
// folder: product id << 16 | 1, one product of the set's three maps, the index
// "<NAME>.MDR" in the folder "directory" and, when sort bytes are given,
// "<NAME>.SRT" beside it. Call after MakeFamily.
struct NamedFamily_t {
    std::uint16_t id;
    std::string name;  // upper case
    mpl::test::NamedMapSet_t set;
    std::string sort;

    std::uint32_t Product() const { return std::uint32_t(id) << 16 | 1; }
    fs::path Folder() const { return DataHome() / "vorlix" / "Maps" / (name + ".vmap"); }
};

inline void MakeNamedFamily(const NamedFamily_t& family) {
    const fs::path folder = family.Folder();
    Write(folder / "info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
          "  <Name>" + family.name + "</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>" +
              std::to_string(family.id) +
              "</ID>\n  <IDX>family.idx</IDX>\n  <MDR>directory</MDR>\n"
              "  <SubProduct>\n    <Name>" + family.name + " Charts</Name>\n    <ID>1</ID>\n"
              "    <BaseMap>base</BaseMap>\n    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n"
              "  </SubProduct>\n</MapProduct>\n");
    const std::string charts = family.name + " Charts";
    std::string product = Record('P', U32(family.Product()) + std::string("\x2C\x01", 2) + charts + '\0' +
                                          std::string("\x01\x00", 2) + family.name + '\0');
    std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(static_cast<std::uint32_t>(family.set.ids.size()));
    for (const std::uint32_t id : family.set.ids) {
        char number[16];
        std::snprintf(number, sizeof number, "%08u", id);
        std::vector<std::pair<std::string, std::uint32_t>> subfiles;
        for (const auto& [file, bytes] : family.set.files) {
            if (file.rfind(number, 0) != 0) continue;
            subfiles.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
            Write(folder / "maps" / number / file, Text(bytes));
        }
        product += Record('L', Leaf(id, "Map " + std::to_string(id), subfiles));
        index += U32(id) + U32(family.Product()) + U32(id);
    }
    Write(folder / "maps" / "product.tdb", product);
    Write(folder / "maps" / "base" / "BASE.TRE", "x");
    Write(folder / "family.idx", index);
    Write(folder / "directory" / (family.name + ".MDR"), Text(mpl::test::BuildTrimIndex(family.set.index)));
    if (!family.sort.empty()) Write(folder / "directory" / (family.name + ".SRT"), family.sort);
}

// Family 21 "DELTA": its index's string section Huffman-coded, no sort
// subfile.
inline NamedFamily_t CodedFamily() { return {21, "DELTA", mpl::test::ExampleNamedMapSet(101, true), std::string()}; }

// Family 22 "FJORD": plain strings, and a sort subfile whose description of
// the index (sort 7) collates wide characters (character mode 1); its second
// description (sort 0) is the maps'.
inline NamedFamily_t WideSortFamily() {
    NamedFamily_t family{22, "FJORD", mpl::test::ExampleNamedMapSet(201, false), std::string()};
    family.set.index.mdr.sort_id = 7;
    family.set.index.mdr.sort_version = 1;
    std::map<char, mpl::test::SortUnit_t> weights;
    for (char c = 'a'; c <= 'z'; ++c) {
        weights[c] = {10u + std::uint32_t(c - 'a'), 1, 1, 0, 0};
        weights[static_cast<char>(c - 'a' + 'A')] = {10u + std::uint32_t(c - 'a'), 2, 1, 0, 0};
    }
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(7, 1, weights, 0x202 | 0x400),
                      mpl::test::SimpleDescription(0, 1, weights, 0x202)};
    family.sort = Text(mpl::test::BuildSrt(srt));
    return family;
}

// The family with two further maps: map 2's product file understates its
// region subfile, as a damaged installation would; map 5's subfiles are of
// 3 GB each and exist nowhere (only their sizes are read before the build),
// so it is too large for any map set.
inline void MakeCatalogue() {
    MakeFamily(Record('L', Leaf(2, "Two", {{"00000002.TRE", 16}, {"00000002.RGN", 16}})) +
               Record('L', Leaf(5, "Huge", {{"00000005.TRE", 0xC0000000u}, {"00000005.RGN", 0xC0000000u}})));
    Write(g_family / "maps" / "00000002" / "00000002.TRE", std::string(16, 'T'));
    Write(g_family / "maps" / "00000002" / "00000002.RGN", std::string(64 * 1024, 'R'));
    MakeNamedFamily(CodedFamily());
    MakeNamedFamily(WideSortFamily());
}

// Runs a command of fixed words and test paths; its status and output.
inline std::pair<int, std::string> RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, output};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) output.append(buffer, n);
    return {::pclose(pipe), output};
}

// The image's files, read back with the container reader.
inline std::map<std::wstring, std::string> ReadImage(const fs::path& image, const fs::path& scratch) {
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

}  // namespace dvxmaptest
