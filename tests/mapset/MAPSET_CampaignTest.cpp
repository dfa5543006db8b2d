// Map sets from random catalogues, a seeded campaign. Each run installs a
// catalogue of its own (two or three families in the user's Maps folder or in
// the settings, products whose maps share numbers or not, maps kept as plain
// subfiles or as one package each, in folders or in map set images the
// settings register, now and then a plain map that lists road data under
// another map's number among its own subfiles, traffic and type files of
// shared, own and long names),
// chooses some maps, damages at random one file of the catalogue (cut at a
// random byte, zeroed, emptied, removed, closed to the user, replaced by a
// pipe, by a link to a copy or to other bytes, renamed beyond 8.3, or a few
// bytes cut off its end) or none, and sends the maps to each device kind in
// turn, in an order of the run's: a removable drive through the drive's
// transfer worker, a mass-storage unit through the mass-storage worker, and
// the GPS unit over USB (unit simulator, taking elevation subfiles or not),
// with the program's own map reader hooks. The judge, which knows the
// catalogue it made, then holds each send to this:
//   - a send told as done put on the device a set that the container reader
//     and Setup's image library read alike, holding exactly the chosen maps'
//     subfiles with the catalogue's bytes (each of its listed size, each map
//     opening from the set itself with the map reader as the map of its own
//     id), the families' index, sort, traffic and type files and nothing
//     else, with the map list and the whole-product flags right; and no
//     damage the send had to meet was one that leaves nothing to send (a file
//     gone, empty, a pipe, closed), no two chosen maps have files of one map
//     number,
//     and no packaged map went beside a plain one;
//   - a refused send showed one message that the run explains: two chosen
//     maps that need one file or one map number (a map's files of another
//     number among them), or a packaged one and a plain one, named with their
//     products, or the damage, of a file the send
//     needed, naming its product or family; and the device holds what it held
//     before;
//   - every kind that takes the same subfiles tells the same;
//   - never the fatal-error report, never a hang, never a run that ends
//     without a word.
// Each run is a process of its own (the catalogue is read once per process),
// forked from the test.
//
// CI runs a slice and the seeds that once failed; SKYFERRY_MAPSET_RUNS=N runs
// N seeds from SKYFERRY_MAPSET_FIRST (default 1), SKYFERRY_MAPSET_JOBS at a
// time; SKYFERRY_MAPSET_SEED=S replays one seed and says what it did.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DVXMAP_CbxFile.h"
#include "DVXMAP_ImageFamily.h"
#include "DVXMAP_InstalledFamily.h"
#include "IMG_ImageFile.h"
#include "IMG_PlotabDiskImage.h"
#include "MAPSET_Devices.h"
#include "MPL_Map.h"
#include "MPL_MapFixture.h"
#include "MPL_OpenMapsDatabase.h"
#include "MPL_SortFixture.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"
#include "TEST_Users.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <map>
#include <numeric>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace dvxmaptest;
using Random_t = std::mt19937_64;

// ------------------------------------------------------------ the catalogue

struct Map_t {
    std::uint32_t number = 0;
    std::uint32_t id = 0;  // in the family's index
    std::string name;
    Subfiles_t files;
};

struct Product_t {
    std::uint32_t id = 0;
    std::string name;
    std::vector<Map_t> maps;
    fs::path location;  // its maps' folders, or its images
    bool packaged = false;  // each map one ".VMP" package
};

struct Family_t {
    std::uint16_t id = 0;
    std::string name;
    bool registry = false;  // in the settings, its maps in images
    fs::path folder;
    std::vector<Product_t> products;
    bool index = false;  // a map directory with index and sort subfiles
    std::string traffic;  // the installed names; empty: none
    std::string type;
    std::string typeBytes;
};

// The maps of the traffic subfile every family with one carries.
constexpr std::uint32_t kTrafficIds[] = {5001, 5002};

struct Catalogue_t {
    fs::path root;
    std::vector<Family_t> families;
};

std::string Eight(std::uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%08u", number);
    return text;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

template <typename T>
T Pick(Random_t& random, const std::vector<T>& from) {
    return from[random() % from.size()];
}

// A map the reader opens, of the id given, kept as one package; the package
// ends in a run of bytes of the map's own, as long as given.
std::string Package(std::uint32_t mapId, std::size_t tail) {
    mpl::test::Map_t map;
    map.tre.map_id = mapId;
    map.net.reset();
    map.nod = mpl::test::Nod_t();
    return Text(mpl::test::BuildMapPackage(map)) + std::string(tail, static_cast<char>('a' + mapId % 20));
}

// Road data of the map id given.
std::string RoadData(std::uint32_t mapId) {
    mpl::test::Map_t map;
    map.tre.map_id = mapId;
    return Text(mpl::test::BuildSubfiles(map).at(mpl::test::Section_t::Net));
}

// The road data a plain map lists under another map's number now and then;
// from a stream of its own, so that a catalogue without any is what its seed
// made before there were such.
void AddStray(Random_t& strays, Map_t& map) {
    if (strays() % 8 != 0) return;
    std::uint32_t other = 1 + static_cast<std::uint32_t>(strays() % 4);
    if (other >= map.number) ++other;
    map.files.emplace_back(Eight(other) + ".NET", RoadData(map.id));
}

Catalogue_t MakeCatalogue(Random_t& random, Random_t& strays, const fs::path& root) {
    Catalogue_t catalogue;
    catalogue.root = root;
    std::vector<std::string> names = {"Coast", "Harbour", "Reef", "Delta", "Fjord", "Isles"};
    std::shuffle(names.begin(), names.end(), random);
    std::set<std::uint16_t> ids;
    const std::size_t count = 2 + random() % 2;
    // Most catalogues keep their maps one way, some each product its own.
    const std::uint64_t packaging = random() % 4;  // 0, 1: plain; 2: packaged; 3: by product
    for (std::size_t f = 0; f < count; ++f) {
        Family_t family;
        do {
            family.id = static_cast<std::uint16_t>(10 + random() % 290);
        } while (!ids.insert(family.id).second);
        family.name = names[f];
        family.registry = random() % 3 == 0;
        family.folder = family.registry ? root / "settings" / family.name
                                        : root / "data" / "vorlix" / "Maps" / (family.name + ".vmap");
        family.index = !family.registry && random() % 4 != 0;
        if (random() % 2 == 0) family.traffic = Pick<std::string>(random, {"Coast.trf", "Traffic.trf", "Coast-Traffic.trf"});
        if (random() % 3 != 0) {
            family.type = Pick<std::string>(random, {"Coast.typ", "Styles.typ", "Coast-Styles.typ"});
            family.typeBytes = "types of " + family.name + std::string(random() % 300, 't');
        }
        // At most six maps a family: the ids of the index subfile's maps.
        std::uint32_t nextId = 5001;
        const std::size_t products = family.registry ? 1 : 1 + random() % 2;
        for (std::size_t p = 1; p <= products; ++p) {
            Product_t product;
            product.id = std::uint32_t(family.id) << 16 | static_cast<std::uint32_t>(p);
            product.name = family.name + " " + std::to_string(p);
            product.location = family.registry ? family.folder / "images" : family.folder / ("p" + std::to_string(p));
            product.packaged = packaging == 2 || (packaging == 3 && random() % 2 == 0);
            std::vector<std::uint32_t> numbers = {1, 2, 3, 4, 5};
            std::shuffle(numbers.begin(), numbers.end(), random);
            const std::size_t maps = 1 + random() % (products == 1 ? 3 : 2);
            for (std::size_t m = 0; m < maps && nextId <= 5006; ++m) {
                Map_t map;
                map.number = numbers[m];
                map.id = nextId++;
                map.name = product.name + " map " + std::to_string(map.number);
                if (product.packaged) {
                    map.files = {{Eight(map.number) + ".VMP", Package(map.id, random() % 6000)}};
                } else {
                    map.files = MapSubfiles(Eight(map.number), map.id,
                                            {{mpl::test::Section_t::Rgn, 600 + random() % 6000},
                                             {mpl::test::Section_t::Tre, 300 + random() % 900},
                                             {mpl::test::Section_t::Nod, random() % 3000}});
                    AddStray(strays, map);
                }
                product.maps.push_back(map);
            }
            family.products.push_back(product);
        }
        catalogue.families.push_back(family);
    }
    return catalogue;
}

std::vector<std::pair<std::string, std::uint32_t>> Listed(const Subfiles_t& files) {
    std::vector<std::pair<std::string, std::uint32_t>> listed;
    for (const auto& [file, bytes] : files) listed.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
    return listed;
}

std::string ProductFile(const Family_t& family, const Product_t& product) {
    std::string tdb = Record('P', U32(product.id) + std::string("\x2C\x01", 2) + product.name + '\0' +
                                      std::string("\x01\x00", 2) + family.name + '\0');
    for (const Map_t& map : product.maps) tdb += Record('L', Leaf(map.number, map.name, Listed(map.files)));
    return tdb;
}

std::string IndexFile(const Family_t& family) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // id, product
    std::map<std::uint32_t, std::uint32_t> numbers;
    for (const Product_t& product : family.products) {
        for (const Map_t& map : product.maps) {
            entries.emplace_back(map.id, product.id);
            numbers[map.id] = map.number;
        }
    }
    std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [id, product] : entries) index += U32(id) + U32(product) + U32(numbers[id]);
    return index;
}

void WriteFamily(Random_t& random, const Family_t& family) {
    Write(family.folder / "family.idx", IndexFile(family));
    if (!family.traffic.empty()) {
        mpl::test::Trf_t traffic = mpl::test::ExampleTrf();
        traffic.map_ids = {0, kTrafficIds[0], kTrafficIds[1]};
        Write(family.folder / family.traffic, Text(mpl::test::BuildTrf(traffic).bytes));
    }
    if (!family.type.empty()) Write(family.folder / family.type, family.typeBytes);
    if (family.index) {
        Write(family.folder / "directory" / "FAMILY.MDR", Text(mpl::test::BuildTrimIndex(mpl::test::ExampleTrimIndex())));
        Write(family.folder / "directory" / "FAMILY.SRT", kSort);
    }
    for (const Product_t& product : family.products) {
        if (family.registry) {
            for (const Map_t& map : product.maps) {
                WriteImage(product.location / (Eight(map.number) + ".img"), map.files, random() % 2 == 0);
            }
            Write(family.folder / "product.tdb", ProductFile(family, product));
            continue;
        }
        for (const Map_t& map : product.maps) {
            for (const auto& [file, bytes] : map.files) Write(product.location / Eight(map.number) / file, bytes);
        }
        Write(product.location / "product.tdb", ProductFile(family, product));
        Write(product.location / "base" / "BASE.TRE", "x");
    }
    if (family.registry) {
        const win::RegKey_t key(win::GetLocalMachineKey(), L"Software\\Vorlix\\Chartbay\\Families\\" + Wide(family.name));
        key.SetValue(L"ID", win::RegBinary, &family.id, sizeof family.id);
        key.SetString(L"IDX", win::WidePath(family.folder / "family.idx"));
        if (!family.traffic.empty()) key.SetString(L"TRF", win::WidePath(family.folder / family.traffic));
        if (!family.type.empty()) key.SetString(L"TYP", win::WidePath(family.folder / family.type));
        const win::RegKey_t product(key, L"1");
        product.SetString(L"TDB", win::WidePath(family.folder / "product.tdb"));
        product.SetString(L"Bmap", win::WidePath(family.folder / "base.img"));
        product.SetString(L"Loc", win::WidePath(family.products.front().location));
        return;
    }
    std::string info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
                       "  <Name>" + family.name + "</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>" +
                       std::to_string(family.id) + "</ID>\n  <IDX>family.idx</IDX>\n";
    if (family.index) info += "  <MDR>directory</MDR>\n";
    if (!family.traffic.empty()) info += "  <TRF>" + family.traffic + "</TRF>\n";
    if (!family.type.empty()) info += "  <TYP>" + family.type + "</TYP>\n";
    for (const Product_t& product : family.products) {
        info += "  <SubProduct>\n    <Name>" + product.name + "</Name>\n    <ID>" +
                std::to_string(product.id & 0xFFFF) + "</ID>\n    <BaseMap>base</BaseMap>\n    <TDB>product.tdb</TDB>\n"
                "    <Directory>" + product.location.filename().string() + "</Directory>\n  </SubProduct>\n";
    }
    Write(family.folder / "info.xml", info + "</MapProduct>\n");
}

// ------------------------------------------------------------------ damage

enum class Role_t { Subfile, Image, ProductFile, Info, MapIndex, IndexSubfile, Sort, IndexFolder, Traffic, Type };
enum class Damage_t { None, Cut, Zero, Empty, Remove, Closed, Pipe, LinkToCopy, LinkToOther, LongName, CutAtEnd };

const char* Describe(Damage_t damage) {
    switch (damage) {
        case Damage_t::None: return "none";
        case Damage_t::Cut: return "cut short";
        case Damage_t::Zero: return "zeroed";
        case Damage_t::Empty: return "emptied";
        case Damage_t::Remove: return "removed";
        case Damage_t::Closed: return "closed to the user";
        case Damage_t::Pipe: return "replaced by a pipe";
        case Damage_t::LinkToCopy: return "a link to a copy elsewhere";
        case Damage_t::LinkToOther: return "a link to other bytes";
        case Damage_t::LongName: return "renamed beyond 8.3";
        case Damage_t::CutAtEnd: return "a few bytes cut off its end";
    }
    return "?";
}

struct Target_t {
    Role_t role = Role_t::Subfile;
    std::size_t family = 0;
    std::size_t product = 0;
    std::size_t map = 0;
    fs::path path;
};

std::vector<Target_t> Targets(const Catalogue_t& catalogue) {
    std::vector<Target_t> targets;
    for (std::size_t f = 0; f < catalogue.families.size(); ++f) {
        const Family_t& family = catalogue.families[f];
        targets.push_back({Role_t::MapIndex, f, 0, 0, family.folder / "family.idx"});
        if (!family.registry) targets.push_back({Role_t::Info, f, 0, 0, family.folder / "info.xml"});
        if (family.index) {
            targets.push_back({Role_t::IndexSubfile, f, 0, 0, family.folder / "directory" / "FAMILY.MDR"});
            targets.push_back({Role_t::Sort, f, 0, 0, family.folder / "directory" / "FAMILY.SRT"});
            targets.push_back({Role_t::IndexFolder, f, 0, 0, family.folder / "directory"});
        }
        if (!family.traffic.empty()) targets.push_back({Role_t::Traffic, f, 0, 0, family.folder / family.traffic});
        if (!family.type.empty()) targets.push_back({Role_t::Type, f, 0, 0, family.folder / family.type});
        for (std::size_t p = 0; p < family.products.size(); ++p) {
            const Product_t& product = family.products[p];
            targets.push_back({Role_t::ProductFile, f, p, 0,
                               (family.registry ? family.folder : product.location) / "product.tdb"});
            for (std::size_t m = 0; m < product.maps.size(); ++m) {
                const Map_t& map = product.maps[m];
                if (family.registry) {
                    targets.push_back({Role_t::Image, f, p, m, product.location / (Eight(map.number) + ".img")});
                    continue;
                }
                for (const auto& [file, bytes] : map.files) {
                    targets.push_back({Role_t::Subfile, f, p, m, product.location / Eight(map.number) / file});
                }
            }
        }
    }
    return targets;
}

std::string Noise(Random_t& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A family setting names the file: a new name is given there too.
void Rename(Catalogue_t& catalogue, const Target_t& target, const std::string& name) {
    Family_t& family = catalogue.families[target.family];
    std::string& installed = target.role == Role_t::Traffic ? family.traffic : family.type;
    fs::rename(target.path, family.folder / name);
    if (family.registry) {
        const win::RegKey_t key(win::GetLocalMachineKey(), L"Software\\Vorlix\\Chartbay\\Families\\" + Wide(family.name));
        key.SetString(target.role == Role_t::Traffic ? L"TRF" : L"TYP", win::WidePath(family.folder / name));
    } else {
        std::string info = ReadAll(family.folder / "info.xml");
        info.replace(info.find(">" + installed + "<") + 1, installed.size(), name);
        Write(family.folder / "info.xml", info);
    }
    installed = name;
}

Damage_t Spoil(Random_t& random, Catalogue_t& catalogue, const Target_t& target) {
    if (target.role == Role_t::IndexFolder) {
        fs::permissions(target.path, fs::perms::none);
        return Damage_t::Closed;
    }
    const auto damage = static_cast<Damage_t>(1 + random() % 10);
    const std::size_t size = fs::file_size(target.path);
    const fs::path elsewhere = catalogue.root / "elsewhere" / std::to_string(random());
    switch (damage) {
        case Damage_t::Cut: fs::resize_file(target.path, size == 0 ? 0 : random() % size); break;
        // As a copy that stopped short: an image loses the end of its last
        // block, which may hold no file's bytes.
        case Damage_t::CutAtEnd: fs::resize_file(target.path, size - std::min<std::size_t>(size, 1 + random() % 511)); break;
        case Damage_t::Zero: Write(target.path, std::string(size, '\0')); break;
        case Damage_t::Empty: fs::resize_file(target.path, 0); break;
        case Damage_t::Remove: fs::remove(target.path); break;
        case Damage_t::Closed: fs::permissions(target.path, fs::perms::none); break;
        case Damage_t::Pipe:
            fs::remove(target.path);
            ::mkfifo(target.path.c_str(), 0600);
            break;
        case Damage_t::LinkToCopy:
        case Damage_t::LinkToOther:
            Write(elsewhere, damage == Damage_t::LinkToCopy ? ReadAll(target.path) : Noise(random, 1 + random() % (size + 100)));
            fs::remove(target.path);
            fs::create_symlink(elsewhere, target.path);
            break;
        case Damage_t::LongName:
            if (target.role == Role_t::Traffic || target.role == Role_t::Type) {
                Rename(catalogue, target, target.role == Role_t::Traffic ? "Long-Traffic-Name.trf" : "Long-Type-Name.typ");
            } else {
                fs::rename(target.path, target.path.string() + "-renamed-long");
            }
            break;
        case Damage_t::None: break;
    }
    return damage;
}

// ---------------------------------------------------------------- the send

struct Chosen_t {
    std::size_t family;
    std::size_t product;
    std::size_t map;
};

using mapsettest::Device_t;
using mapsettest::Outcome_t;

// ---------------------------------------------------------------- the judge

std::optional<std::string> Slurp(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

using Files_t = std::map<std::wstring, std::string>;

// "NAME    .EXT" of Setup's image library as the container names it.
std::wstring ImgName(const std::string& full) {
    const auto dot = full.find('.');
    std::string name = full.substr(0, dot), type = dot == std::string::npos ? "" : full.substr(dot + 1);
    name.erase(name.find_last_not_of(' ') + 1);
    type.erase(type.find_last_not_of(' ') + 1);
    return Wide(type.empty() ? name : name + "." + type);
}

// The files of an image as Setup's image library reads them; nullopt when it
// cannot.
std::optional<Files_t> ReadWithImageLibrary(const fs::path& image) {
    try {
        IMG_PlotabDiskImage reader(image.c_str());
        std::vector<std::string> names;
        reader.GetFileNames(names);
        Files_t files;
        for (const std::string& name : names) {
            auto file = reader.OpenFile(name.c_str(), true);
            if (!file) return std::nullopt;
            std::string bytes(file->Size(), '\0');
            if (!bytes.empty()) file->Read(reinterpret_cast<std::uint8_t*>(bytes.data()), 0, bytes.size());
            files[ImgName(name)] = bytes;
        }
        return files;
    } catch (...) {
        return std::nullopt;
    }
}

struct Run_t {
    std::uint64_t seed = 0;
    Catalogue_t catalogue;
    std::vector<Chosen_t> chosen;
    std::optional<Target_t> target;
    Damage_t damage = Damage_t::None;
    std::ostringstream story;
    std::string ending;  // "sent", "refused"
    bool verbose = false;  // tells what it is about to send
};

const Family_t& FamilyOf(const Run_t& run, const Chosen_t& c) { return run.catalogue.families[c.family]; }
const Product_t& ProductOf(const Run_t& run, const Chosen_t& c) { return FamilyOf(run, c).products[c.product]; }
const Map_t& MapOf(const Run_t& run, const Chosen_t& c) { return ProductOf(run, c).maps[c.map]; }

// Whether the send reads the damaged file: a chosen map's own (an
// elevation subfile only where the device takes them), its product's or its
// family's.
bool Needed(const Run_t& run, bool elevation = true) {
    if (!run.target) return false;
    const Target_t& t = *run.target;
    if (!elevation && t.role == Role_t::Subfile && t.path.filename().string().find(".DEM") != std::string::npos) {
        return false;
    }
    for (const Chosen_t& c : run.chosen) {
        if (c.family != t.family) continue;
        switch (t.role) {
            case Role_t::Subfile:
            case Role_t::Image:
                if (c.product == t.product && c.map == t.map) return true;
                break;
            case Role_t::ProductFile:
                if (c.product == t.product) return true;
                break;
            default:
                return true;
        }
    }
    return false;
}

// Damage that leaves the send without the bytes it needs (a set cannot hold
// an empty file). A family goes without its sort subfile as a family that
// never had one does.
bool LeavesNothing(const Run_t& run) {
    if (run.target->role == Role_t::Sort) {
        return false;
    }
    switch (run.damage) {
        case Damage_t::Empty:
        case Damage_t::Remove:
        case Damage_t::Closed:
        case Damage_t::Pipe:
            return true;
        case Damage_t::LongName:
            return run.target->role != Role_t::Traffic && run.target->role != Role_t::Type;
        default:
            return false;
    }
}

bool Harmless(const Run_t& run, bool elevation = true) {
    return run.damage == Damage_t::None || run.damage == Damage_t::LinkToCopy || !Needed(run, elevation) ||
           (run.damage == Damage_t::LongName && !LeavesNothing(run));
}

std::set<std::wstring> SubfileNames(const Map_t& map) {
    std::set<std::wstring> names;
    for (const auto& [file, bytes] : map.files) names.insert(Wide(file));
    return names;
}

// Two chosen maps of different products that need one file name.
std::vector<std::pair<Chosen_t, Chosen_t>> Clashes(const Run_t& run) {
    std::vector<std::pair<Chosen_t, Chosen_t>> clashes;
    for (std::size_t i = 0; i < run.chosen.size(); ++i) {
        for (std::size_t j = i + 1; j < run.chosen.size(); ++j) {
            const std::set<std::wstring> a = SubfileNames(MapOf(run, run.chosen[i]));
            const std::set<std::wstring> b = SubfileNames(MapOf(run, run.chosen[j]));
            if (std::any_of(a.begin(), a.end(), [&](const std::wstring& n) { return b.count(n) != 0; })) {
                clashes.emplace_back(run.chosen[i], run.chosen[j]);
            }
        }
    }
    return clashes;
}

// The map numbers of a map's files: the name up to its first dot.
std::set<std::uint32_t> Numbers(const Map_t& map) {
    std::set<std::uint32_t> numbers;
    for (const auto& [file, bytes] : map.files) numbers.insert(static_cast<std::uint32_t>(std::stoul(file)));
    return numbers;
}

struct NumberClash_t {
    Chosen_t a;
    Chosen_t b;
    std::uint32_t number;
};

// Two chosen maps with files of one map number that share no file name: a
// packaged one and a plain one, or a map and another whose subfile is named
// for its number.
std::vector<NumberClash_t> NumberClashes(const Run_t& run) {
    std::vector<NumberClash_t> clashes;
    for (std::size_t i = 0; i < run.chosen.size(); ++i) {
        for (std::size_t j = i + 1; j < run.chosen.size(); ++j) {
            const Map_t& a = MapOf(run, run.chosen[i]);
            const Map_t& b = MapOf(run, run.chosen[j]);
            const std::set<std::wstring> names = SubfileNames(a);
            const std::set<std::wstring> others = SubfileNames(b);
            if (std::any_of(names.begin(), names.end(), [&](const std::wstring& n) { return others.count(n) != 0; })) {
                continue;
            }
            const std::set<std::uint32_t> numbers = Numbers(b);
            for (const std::uint32_t number : Numbers(a)) {
                if (numbers.count(number) != 0) clashes.push_back({run.chosen[i], run.chosen[j], number});
            }
        }
    }
    return clashes;
}

// Every chosen packaged map with every chosen plain one.
std::vector<std::pair<Chosen_t, Chosen_t>> Mixes(const Run_t& run) {
    std::vector<std::pair<Chosen_t, Chosen_t>> mixes;
    for (const Chosen_t& packaged : run.chosen) {
        for (const Chosen_t& plain : run.chosen) {
            if (ProductOf(run, packaged).packaged && !ProductOf(run, plain).packaged) mixes.emplace_back(packaged, plain);
        }
    }
    return mixes;
}

std::wstring DamagedText(const std::string& name) {
    return L"There is a problem with your \n" + Wide(name) + L" installation.\n\nPlease re-install the product and try again.";
}

std::wstring ClashText(const Run_t& run, const Chosen_t& a, const Chosen_t& b, const std::wstring& file) {
    return L"The maps \"" + Wide(MapOf(run, a).name) + L"\" of " + Wide(ProductOf(run, a).name) + L" and \"" +
           Wide(MapOf(run, b).name) + L"\" of " + Wide(ProductOf(run, b).name) + L" both need the file " + file +
           L" on the device, which can hold only one of them.\nPlease select only one of these maps and try again.";
}

std::wstring NumberClashText(const Run_t& run, const Chosen_t& a, const Chosen_t& b, std::uint32_t number) {
    return L"The maps \"" + Wide(MapOf(run, a).name) + L"\" of " + Wide(ProductOf(run, a).name) + L" and \"" +
           Wide(MapOf(run, b).name) + L"\" of " + Wide(ProductOf(run, b).name) + L" are both map " + Wide(Eight(number)) +
           L" on the device, which can hold only one of them.\nPlease select only one of these maps and try again.";
}

std::wstring MixText(const Run_t& run, const Chosen_t& packaged, const Chosen_t& plain) {
    return L"The map \"" + Wide(MapOf(run, packaged).name) + L"\" of " + Wide(ProductOf(run, packaged).name) +
           L" is stored as one package file and the map \"" + Wide(MapOf(run, plain).name) + L"\" of " +
           Wide(ProductOf(run, plain).name) +
           L" as separate files; the device keeps one map set and reads all its maps one way.\nPlease select only "
           L"maps stored as \"" + Wide(MapOf(run, packaged).name) + L"\" is, or only maps stored as \"" +
           Wide(MapOf(run, plain).name) + L"\" is, and try again.";
}

// Why a refusal stands: the message names what the run explains.
std::string JudgeRefusal(const Run_t& run, const std::wstring& text, bool elevation) {
    for (const auto& [a, b] : Clashes(run)) {
        const std::set<std::wstring> first = SubfileNames(MapOf(run, a));
        for (const std::wstring& file : SubfileNames(MapOf(run, b))) {
            if (first.count(file) != 0 && (text == ClashText(run, a, b, file) || text == ClashText(run, b, a, file))) {
                return std::string();
            }
        }
    }
    for (const NumberClash_t& clash : NumberClashes(run)) {
        if (text == NumberClashText(run, clash.a, clash.b, clash.number) ||
            text == NumberClashText(run, clash.b, clash.a, clash.number)) {
            return std::string();
        }
    }
    for (const auto& [packaged, plain] : Mixes(run)) {
        if (text == MixText(run, packaged, plain)) return std::string();
    }
    if (!Harmless(run, elevation)) {
        const Family_t& family = run.catalogue.families[run.target->family];
        std::vector<std::string> names = {family.name};
        for (const Product_t& product : family.products) names.push_back(product.name);
        for (const std::string& name : names) {
            if (text == DamagedText(name)) return std::string();
        }
    }
    return "a refusal the run does not explain";
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The whole-product flags of a map list: product id → flag.
std::map<std::uint32_t, bool> WholeFlags(const std::string& cbx) {
    std::map<std::uint32_t, bool> whole;
    for (std::size_t at = 0; at + 3 <= cbx.size();) {
        const std::size_t length = static_cast<std::uint8_t>(cbx[at + 1]) | static_cast<std::uint8_t>(cbx[at + 2]) << 8;
        if (cbx[at] == 'P' && at + 3 + 10 <= cbx.size()) {
            const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<std::uint8_t>(cbx[at + 3 + i])); };
            whole[byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24] = byte(6) != 0;
        }
        at += 3 + length;
    }
    return whole;
}

// What a chosen map's subfile holds as installed now, as the user reads it:
// a file of a map's folder as it is; a subfile of an image the settings
// register as the catalogue put it there, for the image holds the
// catalogue's bytes or none (a damaged image is refused, and one cut where
// no file lies holds them all).
std::optional<std::string> Installed(const Run_t& run, const Chosen_t& c, const std::string& file) {
    const Family_t& family = FamilyOf(run, c);
    const Product_t& product = ProductOf(run, c);
    const Map_t& map = MapOf(run, c);
    if (!family.registry) return Slurp(product.location / Eight(map.number) / file);
    for (const auto& [name, bytes] : map.files) {
        if (name == file) return bytes;
    }
    return std::nullopt;
}

std::string JudgeSet(const Run_t& run, const Device_t& device, const fs::path& scratch) {
    const fs::path image = device.SetPath();
    const Files_t set = ReadImage(image, scratch / "extracted");
    const std::optional<Files_t> other = ReadWithImageLibrary(image);
    if (!other || *other != set) return "the container reader and Setup's image library read the set apart";
    Files_t expected;
    std::set<std::size_t> families;
    for (const Chosen_t& c : run.chosen) {
        families.insert(c.family);
        for (const auto& [file, bytes] : MapOf(run, c).files) {
            if (!device.TakesElevation() && file.find(".DEM") != std::string::npos) continue;
            const std::optional<std::string> installed = Installed(run, c, file);
            if (!installed) return "sent a subfile the user cannot read: " + file;
            if (installed->size() != bytes.size()) return "sent a subfile not of its listed size: " + file;
            expected[Wide(file)] = *installed;
        }
    }
    std::set<std::wstring> familyFiles = {L"CHARTBAY.CBX"};
    for (const std::size_t f : families) {
        const Family_t& family = run.catalogue.families[f];
        const std::wstring base = Wide(Eight(family.id));
        if (family.index) {
            familyFiles.insert(base + L".MDR");
            // The sort subfile as installed, when there is one to read.
            const std::optional<std::string> sort = Slurp(family.folder / "directory" / "FAMILY.SRT");
            if (sort) {
                if (set.count(base + L".SRT") == 0 || set.at(base + L".SRT") != *sort) return "the sort subfile is not as installed";
                familyFiles.insert(base + L".SRT");
            }
        }
        bool traffic = false;
        for (const Chosen_t& c : run.chosen) {
            traffic = traffic || (c.family == f && std::count(std::begin(kTrafficIds), std::end(kTrafficIds), MapOf(run, c).id));
        }
        if (!family.traffic.empty() && traffic) familyFiles.insert(base + L".TRF");
        if (!family.type.empty()) {
            const std::optional<std::string> bytes = Slurp(family.folder / family.type);
            if (!bytes) return "sent a type file the user cannot read";
            std::wstring upper = Wide(family.type);
            for (wchar_t& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
            const std::wstring name = set.count(upper) != 0 && set.at(upper) == *bytes ? upper : base + L".TYP";
            if (set.count(name) == 0 || set.at(name) != *bytes) return "a family's type file is not in the set";
            familyFiles.insert(name);
        }
    }
    for (const auto& [name, bytes] : set) {
        if (familyFiles.count(name) != 0) continue;
        if (expected.count(name) == 0) return "the set holds a file no chosen map has: " + Narrow(name);
        if (bytes != expected.at(name)) return "the set holds other bytes than installed in " + Narrow(name);
    }
    for (const auto& [name, bytes] : expected) {
        if (set.count(name) == 0) return "a chosen map's subfile is missing: " + Narrow(name);
    }
    for (const std::wstring& name : familyFiles) {
        if (set.count(name) == 0) return "a family file is missing: " + Narrow(name);
    }

    // Every chosen map opens with the map reader, from the set.
    const win::Event_t never(true, false);
    const mpl::MapsDatabasePtr_t database = mpl::OpenImageDatabase(
        win::WidePath(image), std::wstring(), glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()),
        never);
    for (const Chosen_t& c : run.chosen) {
        try {
            const mpl::Map_t map(ProductOf(run, c).id, database, Wide(Eight(MapOf(run, c).number)), std::wstring());
            if (map.GetMapId() != MapOf(run, c).id) return "a map of the set is another map";
        } catch (const glo::Exception_t&) {
            return "a chosen map does not open from the set";
        }
    }

    // The map list names the chosen maps with their ids, and a product is
    // whole when all its maps were chosen.
    Write(scratch / "list.cbx", set.at(L"CHARTBAY.CBX"));
    wdb::Database_t list(L"WPT", 10);
    if (!dvx::ReadCbxFile(win::WidePath(scratch / "list.cbx"), list)) return "the map list does not read";
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> listed, chosen;
    for (const wdb::Map_t& map : list.GetMaps()) {
        if (map.GetNumbers().size() != 1) return "a listed map without its one id";
        listed.emplace(map.GetProductNumber(), map.GetRegionNumber(), map.GetNumbers().front());
    }
    std::map<std::uint32_t, std::size_t> chosenOf;
    for (const Chosen_t& c : run.chosen) {
        chosen.emplace(ProductOf(run, c).id, MapOf(run, c).number, MapOf(run, c).id);
        ++chosenOf[ProductOf(run, c).id];
    }
    if (listed != chosen) return "the map list names other maps than chosen";
    std::map<std::uint32_t, bool> whole;
    for (const Chosen_t& c : run.chosen) whole[ProductOf(run, c).id] = chosenOf[ProductOf(run, c).id] == ProductOf(run, c).maps.size();
    if (WholeFlags(set.at(L"CHARTBAY.CBX")) != whole) return "the whole-product flags are wrong";
    return std::string();
}

// One send judged: empty when it held, else what broke.
std::string JudgeSend(Run_t& run, const Device_t& device, const Outcome_t& outcome,
                      const std::map<std::string, std::string>& before, const fs::path& scratch) {
    for (const std::wstring& told : outcome.told) run.story << "  " << device.Name() << " told: " << Narrow(told) << "\n";
    if (!outcome.fatal.empty()) return "the fatal-error report: " + Narrow(outcome.fatal.front());
    if (outcome.completed) {
        if (!outcome.told.empty()) return "a message beside a send told as done";
        if (!Clashes(run).empty()) return "two maps of one file name sent as done";
        if (!NumberClashes(run).empty()) return "two maps with files of one number sent as done";
        if (!Mixes(run).empty()) return "a packaged map and a plain one sent as done";
        if (!Harmless(run, device.TakesElevation()) && LeavesNothing(run)) return "sent as done over a damaged product";
        return JudgeSet(run, device, scratch);
    }
    if (outcome.told.size() != 1) return "a send neither done nor told (" + std::to_string(outcome.told.size()) + " messages)";
    if (device.Held() != before) return "the device was written by a refused send";
    return JudgeRefusal(run, outcome.told.front(), device.TakesElevation());
}

// One run, in a process of its own: empty when it held, else what broke.
std::string RunOnce(Run_t& run, const fs::path& root) {
    Random_t random(run.seed);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    for (const char* folder : {"data", "config", "registry", "tmp", "drive", "unit", "scratch"}) fs::create_directories(root / folder);
    Write(root / "volumes", "E\tremovable\t" + (root / "drive").string() + "\tCARD\nF\tremovable\t" +
                                (root / "unit").string() + "\tSTICK\n");
    ::setenv("VORLIX_VOLUME_TABLE", (root / "volumes").c_str(), 1);

    Random_t strays(run.seed ^ 0x5eed57a7ull);
    run.catalogue = MakeCatalogue(random, strays, root);
    for (const Family_t& family : run.catalogue.families) WriteFamily(random, family);
    std::vector<Chosen_t> all;
    for (std::size_t f = 0; f < run.catalogue.families.size(); ++f) {
        for (std::size_t p = 0; p < run.catalogue.families[f].products.size(); ++p) {
            for (std::size_t m = 0; m < run.catalogue.families[f].products[p].maps.size(); ++m) all.push_back({f, p, m});
        }
    }
    std::shuffle(all.begin(), all.end(), random);
    run.chosen.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(1 + random() % std::min<std::size_t>(4, all.size())));
    if (random() % 10 != 0) {
        const std::vector<Target_t> targets = Targets(run.catalogue);
        run.target = targets[random() % targets.size()];
        run.damage = Spoil(random, run.catalogue, *run.target);
    }

    // The device kinds in an order of the run's, each holding an old set or
    // none; drives E and F are the drive's and the unit's folders.
    std::vector<std::unique_ptr<Device_t>> devices;
    devices.emplace_back(new mapsettest::Drive_t(root / "drive", L'E'));
    devices.emplace_back(new mapsettest::MassStorageUnit_t(root / "unit", L'F'));
    devices.emplace_back(new mapsettest::UsbUnit_t(random() % 2 == 0));
    std::shuffle(devices.begin(), devices.end(), random);
    for (const auto& device : devices) {
        if (random() % 2 == 0) Write(device->SetPath(), "old set");
    }

    wdb::Database_t selection(L"WPT", 10);
    for (const Chosen_t& c : run.chosen) {
        selection.InsertMap(wdb::Map_t(MapOf(run, c).number, Wide(MapOf(run, c).name), ProductOf(run, c).id,
                                       Wide(ProductOf(run, c).name), L""));
        run.story << "  chose " << MapOf(run, c).name << " (" << Eight(MapOf(run, c).number)
                  << (ProductOf(run, c).packaged ? ", packaged" : "") << (FamilyOf(run, c).registry ? ", in an image" : "");
        for (const std::uint32_t number : Numbers(MapOf(run, c))) {
            if (number != MapOf(run, c).number) run.story << ", a subfile of map " << Eight(number);
        }
        run.story << ")\n";
    }
    if (run.target) {
        run.story << "  damage: " << fs::relative(run.target->path, root).string() << " " << Describe(run.damage)
                  << (Needed(run) ? " (needed)" : " (not needed)") << "\n";
    }
    if (!win::SetResourceModule(nullptr)) return "no resources";
    if (run.verbose) std::fprintf(stderr, "seed %llu:\n%s", static_cast<unsigned long long>(run.seed), run.story.str().c_str());

    // The user is a plain one, whom file modes bind (also as root).
    const testsupport::PlainFileAccess_t plain;
    // The ending and message of the first kind that takes elevation
    // subfiles, and of the first that does not: the kinds that take the same
    // files tell the same.
    std::map<bool, std::pair<bool, std::wstring>> told;
    for (const auto& device : devices) {
        run.story << "  sent to " << device->Name() << "\n";
        const std::map<std::string, std::string> before = device->Held();
        const Outcome_t outcome = device->Send(selection);
        const std::string verdict = JudgeSend(run, *device, outcome, before, root / "scratch");
        if (!verdict.empty()) return device->Name() + ": " + verdict;
        const std::pair<bool, std::wstring> ending(outcome.completed,
                                                   outcome.told.empty() ? std::wstring() : outcome.told.front());
        if (!told.emplace(device->TakesElevation(), ending).second && told.at(device->TakesElevation()) != ending) {
            return device->Name() + ": told otherwise than a kind before it";
        }
    }
    run.ending = told.begin()->second.first ? "sent" : "refused";
    return std::string();
}

// --------------------------------------------------------------- the runner

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Child_t {
    std::uint64_t seed;
    pid_t pid;
    int output;
    fs::path root;
    std::chrono::steady_clock::time_point started;
    std::string text;
};

// Forks the run; its verdict comes back through the pipe, the exit status
// says whether it held.
Child_t Start(std::uint64_t seed, const fs::path& base, bool verbose) {
    int pipe[2];
    EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    Child_t child{seed, 0, pipe[0], base / ("run-" + std::to_string(seed)), std::chrono::steady_clock::now(), {}};
    fs::create_directories(child.root);
    std::fflush(nullptr);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::close(pipe[0]);
        Run_t run;
        run.seed = seed;
        run.verbose = verbose;
        std::string verdict;
        try {
            verdict = RunOnce(run, child.root);
        } catch (const std::exception& failure) {
            verdict = std::string("an exception left the run: ") + failure.what();
        }
        // The first line: what became of the send, or what broke.
        const std::string text = (verdict.empty() ? run.ending : verdict) + "\n" +
                                 (verbose || !verdict.empty() ? run.story.str() : "");
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], text.data(), text.size());
        ::_exit(verdict.empty() ? 0 : 1);
    }
    ::close(pipe[1]);
    return child;
}

// How long a run may take before it counts as hanging.
constexpr auto kHang = std::chrono::seconds(120);

// Runs the seeds, each a process of its own, some at a time; a replay tells
// what each did.
void RunSeeds(const std::vector<std::uint64_t>& seeds, bool replay) {
    if (seeds.empty()) return;
    const std::size_t jobs = static_cast<std::size_t>(std::max<std::uint64_t>(1, Setting("SKYFERRY_MAPSET_JOBS", 2)));
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mapset-campaign-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;

    std::vector<Child_t> running;
    std::size_t next = 0;
    std::uint64_t held = 0;
    std::map<std::string, std::uint64_t> endings;
    while (next < seeds.size() || !running.empty()) {
        while (next < seeds.size() && running.size() < jobs) running.push_back(Start(seeds[next++], base, replay));
        std::vector<pollfd> fds;
        for (const Child_t& child : running) fds.push_back({child.output, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < running.size(); ++i) {
            Child_t& child = running[i];
            char buffer[4096];
            ssize_t n = 0;
            if ((fds[i].revents & (POLLIN | POLLHUP)) != 0 && (n = ::read(child.output, buffer, sizeof buffer)) > 0) {
                child.text.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            int status = 0;
            const bool hung = std::chrono::steady_clock::now() - child.started > kHang;
            if (hung) ::kill(child.pid, SIGKILL);
            if (::waitpid(child.pid, &status, hung ? 0 : WNOHANG) != child.pid) continue;
            // What it wrote after the last look: the run has ended, so the
            // pipe ends too.
            while ((n = ::read(child.output, buffer, sizeof buffer)) > 0) child.text.append(buffer, static_cast<std::size_t>(n));
            if (hung) {
                ADD_FAILURE() << "seed " << child.seed << ": the send hung";
            } else if (!WIFEXITED(status)) {
                ADD_FAILURE() << "seed " << child.seed << ": the run ended by signal " << WTERMSIG(status);
            } else if (WEXITSTATUS(status) != 0) {
                ADD_FAILURE() << "seed " << child.seed << ": " << child.text << "  replay: SKYFERRY_MAPSET_SEED="
                              << child.seed << " " << ::testing::internal::GetArgvs().front()
                              << " --gtest_filter=MapSetCampaign.*";
            } else {
                ++held;
                ++endings[child.text.substr(0, child.text.find('\n'))];
                if (replay) std::printf("seed %llu held\n%s", static_cast<unsigned long long>(child.seed), child.text.c_str());
            }
            ::close(child.output);
            // A closed folder or a pipe of the run goes with the rest.
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(child.root, ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
            fs::remove_all(child.root, ignored);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
    std::printf("map set campaign: %llu of %llu runs held (seeds %llu to %llu; %llu sent, %llu refused)\n",
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(seeds.size()),
                static_cast<unsigned long long>(seeds.front()), static_cast<unsigned long long>(seeds.back()),
                static_cast<unsigned long long>(endings["sent"]), static_cast<unsigned long long>(endings["refused"]));
}

TEST(MapSetCampaign, RandomCataloguesWithOneDamageAreSentWholeOrRefusedAndTold) {
    const std::uint64_t replay = Setting("SKYFERRY_MAPSET_SEED", 0);
    if (replay != 0) {
        RunSeeds({replay}, true);
        return;
    }
    const std::uint64_t first = Setting("SKYFERRY_MAPSET_FIRST", 1);
    std::vector<std::uint64_t> seeds(Setting("SKYFERRY_MAPSET_RUNS", 4));
    std::iota(seeds.begin(), seeds.end(), first);
    RunSeeds(seeds, false);
}

// Seeds that once failed, each for what it found: 373, a set sent whole from
// an image cut in the last block's slack, which the judge took for a
// subfile the user cannot read while it read the image with Setup's library;
// 31, a map's road data listed under another chosen map's number, sent as
// done.
const std::vector<std::uint64_t> kOnceFailed = {373, 31};

TEST(MapSetCampaign, SeedsThatOnceFailedHold) {
    if (Setting("SKYFERRY_MAPSET_SEED", 0) == 0) RunSeeds(kOnceFailed, false);
}

}  // namespace
