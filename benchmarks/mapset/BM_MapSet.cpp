// The map set image build beside the floor of its job: a synthetic installed
// family of many maps, all selected; the estimate pass, CreateMapImage into a
// new image, and cp of the same map subfiles into a folder, in one run.
// Prints the medians in milliseconds and the ratio of the build to cp.
//
//   mapset_bench [--maps N] [--map-kb KB] [--reps N] [--work FOLDER]
//
// Defaults: 200 maps of 1,536 KB each (300 MB of subfiles), 3 runs, once in a
// work folder on /dev/shm (memory: the build's own work) and once on
// /var/tmp (a disk: with what the medium costs, a sync above all), each in a
// process of its own, since a process reads the installed families once.
// The work folder holds the family, the image and the copy, and goes at the
// end.

#include "DVX_CreateMapImage.h"
#include "DVXMAP_MapImagePhaseChange.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "MPL_MapFixture.h"
#include "MPL_SortFixture.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"
#include "THR_Progress.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t Product = 0x00070001;

std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::string Record(char type, const std::string& body) {
    return std::string(1, type) + static_cast<char>(body.size() & 0xFF) + static_cast<char>(body.size() >> 8) + body;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw glo::Exception_t(__FILE__, __LINE__, L"cannot write " + path.wstring());
}

// Bytes that do not compress: a xorshift stream.
std::string Noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&bytes[i], &x, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

std::string Name8(std::uint32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08u", number);
    return name;
}

// The bytes of a map's subfile: the header the reader's fixture builder
// writes (the map reader opens every map sent), then noise up to the size.
std::string Subfile(const mpl::test::Bytes_t& header, std::size_t size, std::uint64_t seed) {
    std::string bytes(header.begin(), header.end());
    if (bytes.size() < size) bytes += Noise(size - bytes.size(), seed);
    return bytes;
}

// Family 7 "Coast" with the maps 1 to count, each with a TRE, an RGN, an LBL
// and a NOD subfile; the first six have the index ids of the six maps (5001
// to 5006) of the index subfile from the reader's fixture builder, the others
// none. A traffic subfile too.
void MakeFamily(const fs::path& data, std::uint32_t count, std::size_t mapBytes) {
    const fs::path family = data / "vorlix" / "Maps" / "Coast.vmap";
    Write(family / "info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
          "  <Name>Coast</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>7</ID>\n"
          "  <IDX>coast.idx</IDX>\n  <MDR>directory</MDR>\n  <TRF>Coast.trf</TRF>\n  <TYP>Coast.typ</TYP>\n"
          "  <SubProduct>\n    <Name>Coast Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
          "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
          "</MapProduct>\n");
    std::string tdb = Record('P', U32(Product) + std::string("\x2C\x01", 2) + std::string("Coast Charts", 13) +
                                      std::string("\x01\x00", 2) + std::string("Coast", 6));
    std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(std::min<std::uint32_t>(count, 6));
    const std::size_t tre = mapBytes / 16;
    const std::size_t nod = mapBytes / 5;
    const std::size_t lbl = mapBytes / 16;
    const std::size_t rgn = mapBytes - tre - nod - lbl;
    for (std::uint32_t number = 1; number <= count; ++number) {
        const std::string name = Name8(number);
        mpl::test::Map_t map;
        map.tre.map_id = number <= 6 ? 5000 + number : 0;
        map.net.reset();
        const std::map<mpl::test::Section_t, mpl::test::Bytes_t> headers = mpl::test::BuildSubfiles(map);
        const std::vector<std::pair<std::string, std::size_t>> subfiles = {
            {name + ".TRE", tre}, {name + ".RGN", rgn}, {name + ".LBL", lbl}, {name + ".NOD", nod}};
        const std::string title = "Map " + std::to_string(number);
        std::string leaf = U32(number) + U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + title + std::string(1, '\0') +
                           std::string("\x07\x00", 2) + static_cast<char>(subfiles.size()) + std::string(1, '\0');
        for (const auto& [file, size] : subfiles) leaf += U32(static_cast<std::uint32_t>(size));
        leaf += std::string("\x09\x01\x02", 3) + U32(0);
        for (const auto& [file, size] : subfiles) leaf += file + std::string(1, '\0');
        tdb += Record('L', leaf);
        for (const auto& [file, size] : subfiles) {
            const std::string extension = file.substr(file.find('.'));
            mpl::test::Bytes_t header;
            for (const auto& [section, bytes] : headers) {
                if (extension == mpl::test::Extension(section)) header = bytes;
            }
            Write(family / "maps" / name / file, Subfile(header, size, number * 4 + file.back()));
        }
        if (number <= 6) index += U32(5000 + number) + U32(Product) + U32(number);
    }
    Write(family / "maps" / "product.tdb", tdb);
    Write(family / "maps" / "base" / "BASE.TRE", "x");
    const mpl::test::Bytes_t mdr = mpl::test::BuildTrimIndex(mpl::test::ExampleTrimIndex());
    Write(family / "directory" / "COAST.MDR", std::string(mdr.begin(), mdr.end()));
    // A sort subfile with the index's sort (0): the build opens the index
    // with it.
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(0, 1, {{'a', {10, 1, 1, 0, 0}}, {'b', {11, 1, 1, 0, 0}}})};
    const mpl::test::Bytes_t sort = mpl::test::BuildSrt(srt);
    Write(family / "directory" / "COAST.SRT", std::string(sort.begin(), sort.end()));
    mpl::test::Trf_t traffic = mpl::test::ExampleTrf();
    traffic.map_ids = {0, 5001, 5002};
    const mpl::test::Bytes_t trafficBytes = mpl::test::BuildTrf(traffic).bytes;
    Write(family / "Coast.trf", std::string(trafficBytes.begin(), trafficBytes.end()));
    mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t());
    folder->Add(L"Coast.trf", trafficBytes);
    mpl::test::RegisterFolder(family.wstring() + L"/", folder);
    Write(family / "Coast.typ", "type file");
    Write(family / "coast.idx", index);
}

// Refusals would end the run: they are reported as failures.
class FailingMessageBox_t : public tui::MessageBoxIntf_t {
public:
    std::uint32_t Show(const std::wstring& text, std::uint32_t, std::uint32_t) override {
        std::wcerr << L"mapset_bench: the build refused: " << text << L"\n";
        std::exit(1);
    }
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
    }
};

class NoPhases_t : public dvx::MapImagePhaseChangeIntf_t {
public:
    void BeginIndexPhase() override {}
    void BeginTrafficPhase() override {}
    void BeginImagePhase() override {}
};

using Clock_t = std::chrono::steady_clock;

double Milliseconds(Clock_t::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock_t::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// The same run (the same arguments) once in each default work folder.
int RunInEachFolder(int argc, char** argv) {
    std::vector<fs::path> folders;
    if (fs::exists("/dev/shm")) folders.push_back("/dev/shm");
    folders.push_back(fs::exists("/var/tmp") ? fs::path("/var/tmp") : fs::temp_directory_path());
    int status = 0;
    for (const fs::path& folder : folders) {
        std::vector<std::string> arguments(argv, argv + argc);
        arguments.push_back("--work");
        arguments.push_back(folder.string());
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        std::fflush(stdout);
        pid_t child = 0;
        int waited = 0;
        if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, pointers.data(), environ) != 0 ||
            ::waitpid(child, &waited, 0) != child || !WIFEXITED(waited) || WEXITSTATUS(waited) != 0) {
            std::cerr << "mapset_bench: the run in " << folder << " failed\n";
            status = 1;
        }
    }
    return status;
}

int Usage() {
    std::cerr << "usage: mapset_bench [--maps N] [--map-kb KB] [--reps N] [--work FOLDER]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t maps = 200;
    std::size_t mapKb = 1536;
    int reps = 3;
    fs::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--maps") {
            maps = static_cast<std::uint32_t>(std::stoul(value));
        } else if (arg == "--map-kb") {
            mapKb = std::stoul(value);
        } else if (arg == "--reps") {
            reps = std::max(1, std::stoi(value));
        } else if (arg == "--work") {
            base = value;
        } else {
            return Usage();
        }
    }
    if (base.empty()) {
        return RunInEachFolder(argc, argv);
    }
    std::string pattern = (base / "mapset_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "mapset_bench: no work folder in " << base << "\n";
        return 1;
    }
    const fs::path work = pattern;
    int status = 0;
    try {
        // The catalogue finds the family through the data folder, read when
        // it is first used.
        ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
        ::setenv("VORLIX_REGISTRY_DIR", (work / "registry").c_str(), 1);
        ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
        fs::create_directories(work / "registry");
        fs::create_directories(work / "tmp");
        if (!win::SetResourceModule(nullptr)) throw glo::Exception_t(__FILE__, __LINE__, L"no message texts");
        MakeFamily(work / "data", maps, mapKb * 1024);
        const fs::path mapsFolder = work / "data" / "vorlix" / "Maps" / "Coast.vmap" / "maps";

        wdb::Database_t selection(L"WPT", 10);
        for (std::uint32_t number = 1; number <= maps; ++number) {
            selection.InsertMap(wdb::Map_t(number, L"Map " + std::to_wstring(number), Product, L"Coast Charts", L""));
        }
        const win::Event_t never(true, false);
        FailingMessageBox_t box;
        NoPhases_t phases;
        const fs::path image = work / "set.img";
        std::uint64_t subfileBytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(mapsFolder)) {
            if (entry.is_regular_file() && entry.path().parent_path().filename() != "base" &&
                entry.path().extension() != ".tdb") {
                subfileBytes += entry.file_size();
            }
        }

        std::vector<double> estimate, build, copy;
        std::uint32_t estimated = 0;
        for (int rep = 0; rep < reps; ++rep) {
            Clock_t::time_point start = Clock_t::now();
            estimated = dvx::EstimateMapImageSize(selection, (work / "estimate.cbx").wstring(), false);
            estimate.push_back(Milliseconds(start));

            fs::remove(image);
            thr::Progress_t progress(100);
            start = Clock_t::now();
            dvx::CreateMapImage(box, progress, never, phases, image.wstring(), selection, L"Bench",
                                glo::Optional_t<std::uint64_t>(), false, false);
            build.push_back(Milliseconds(start));

            const fs::path target = work / "copy";
            fs::remove_all(target);
            fs::create_directories(target);
            const std::string command = "cp \"" + mapsFolder.string() + "\"/0*/* \"" + target.string() + "\"";
            start = Clock_t::now();
            if (std::system(command.c_str()) != 0) throw glo::Exception_t(__FILE__, __LINE__, L"cp failed");
            copy.push_back(Milliseconds(start));
        }
        std::printf("work folder %s\n", base.c_str());
        std::printf("maps %u, subfile bytes %llu, image bytes %llu, estimate %u bytes, %d runs (medians)\n", maps,
                    static_cast<unsigned long long>(subfileBytes),
                    static_cast<unsigned long long>(fs::file_size(image)), estimated, reps);
        std::printf("estimate pass     %10.1f ms\n", Median(estimate));
        std::printf("CreateMapImage    %10.1f ms\n", Median(build));
        std::printf("cp of subfiles    %10.1f ms\n", Median(copy));
        std::printf("ratio build / cp  %10.2f\n", Median(build) / Median(copy));
    } catch (const glo::Exception_t& error) {
        std::wcerr << L"mapset_bench: " << error.GetMessage() << L"\n";
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
