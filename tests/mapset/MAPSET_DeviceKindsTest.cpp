// One catalogue's maps sent to every kind of device that takes a map set: a
// removable drive and a mass-storage unit (each through its transfer
// worker), a phone and a Windows Mobile handheld (through the mass-storage
// worker over their simulators) and the GPS unit over USB (unit simulator).
// The catalogue (made before the process's catalogue is first used, hence a
// program of its own) holds products whose maps are plain subfiles, products
// whose maps are one package each (in a product folder and in an image the
// settings register), a product whose product file is gone, one whose
// product file is cut, and a family whose type file is gone. Every device
// holds an old map set before each send.
//
// A send is either told as done, and the set on the device opens every
// chosen map with the program's own map reader, or refused with one message
// before the device is written; never the fatal-error report.

#include "DVX_DescriptionFiles.h"
#include "DVXMAP_ImageFamily.h"
#include "DVXMAP_InstalledFamily.h"
#include "MAPSET_Devices.h"
#include "MPL_Map.h"
#include "MPL_MapFixture.h"
#include "MPL_OpenMapsDatabase.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dvxmaptest;

// ------------------------------------------------------------ the catalogue

// A map the reader opens, kept as one package.
std::string Package(std::uint32_t mapId) {
    mpl::test::Map_t map;
    map.tre.map_id = mapId;
    map.net.reset();
    return Text(mpl::test::BuildMapPackage(map));
}

std::vector<std::pair<std::string, std::uint32_t>> Listed(const Subfiles_t& files) {
    std::vector<std::pair<std::string, std::uint32_t>> listed;
    for (const auto& [file, bytes] : files) listed.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
    return listed;
}

// Road data under map 1's number.
std::pair<std::string, std::string> RoadDataOfMapOne() {
    mpl::test::Map_t map;
    map.tre.map_id = 9001;
    const mpl::test::Bytes_t net = mpl::test::BuildSubfiles(map).at(mpl::test::Section_t::Net);
    return {"00000001.NET", std::string(net.begin(), net.end())};
}

// Family 7 "Coast": plain map 1 (id 5001). Family 8 "Harbour": plain maps 1
// (id 8001) and 2 (id 8002). Family 9 "Ferry": plain map 2 (id 9002), which
// lists road data under map 1's number as one of its subfiles. Family 31
// "Reef": maps 1 (id 31001) and 2 (id 31002), each one package in its
// folder. Family 50 "Isles" of the settings: map 4 (id 50004), one package
// in its image. Family 60 "Wreck", whose product file is gone; family 61
// "Shoal", whose product file is cut short; family 62 "Cape", whose type
// file is gone.
void MakeCatalogue() {
    MakeFamily(std::string());
    Subfiles_t ferryTwo = MapSubfiles("00000002", 9002, {});
    ferryTwo.push_back(RoadDataOfMapOne());
    const fs::path ferry = WriteFamily(9, "Ferry", Record('L', Leaf(2, "Two", Listed(ferryTwo))), false);
    for (const auto& [file, bytes] : ferryTwo) Write(ferry / "maps" / "00000002" / file, bytes);
    const Subfiles_t harbourTwo = MapSubfiles("00000002", 8002, {{mpl::test::Section_t::Rgn, 900}});
    const fs::path harbour = WriteFamily(8, "Harbour", Record('L', Leaf(2, "Two", Listed(harbourTwo))), false,
                                         "Harbour Maps", MapSubfiles("00000001", 8001, {}));
    for (const auto& [file, bytes] : harbourTwo) Write(harbour / "maps" / "00000002" / file, bytes);
    const Subfiles_t reefTwo = {{"00000002.VMP", Package(31002)}};
    const fs::path reef = WriteFamily(31, "Reef", Record('L', Leaf(2, "Two", Listed(reefTwo))), false,
                                      "Reef Maps", {{"00000001.VMP", Package(31001)}});
    Write(reef / "maps" / "00000002" / "00000002.VMP", reefTwo.front().second);
    WriteImageFamily(50, "Isles", {{4, "Isle", {{"00000004.VMP", Package(50004)}}}});
    fs::remove(WriteFamily(60, "Wreck", std::string(), false) / "maps" / "product.tdb");
    fs::resize_file(WriteFamily(61, "Shoal", std::string(), false) / "maps" / "product.tdb", 20);
    fs::remove(WriteFamily(62, "Cape", std::string(), false) / "Coast.typ");
}

struct Chosen_t {
    std::uint32_t number;
    std::wstring name;
    std::uint32_t product;
    std::wstring productName;
    std::uint32_t id;  // in the map
};

const Chosen_t CoastOne{1, L"One", ProductOf(7), L"Coast Charts", 5001};
const Chosen_t HarbourOne{1, L"One", ProductOf(8), L"Harbour Charts", 8001};
const Chosen_t HarbourTwo{2, L"Two", ProductOf(8), L"Harbour Charts", 8002};
const Chosen_t FerryTwo{2, L"Two", ProductOf(9), L"Ferry Charts", 9002};
const Chosen_t ReefOne{1, L"One", ProductOf(31), L"Reef Charts", 31001};
const Chosen_t ReefTwo{2, L"Two", ProductOf(31), L"Reef Charts", 31002};
const Chosen_t IsleFour{4, L"Isle", ProductOf(50), L"Isles Charts", 50004};
const Chosen_t WreckOne{1, L"One", ProductOf(60), L"Wreck Charts", 0};
const Chosen_t ShoalOne{1, L"One", ProductOf(61), L"Shoal Charts", 0};
const Chosen_t CapeOne{1, L"One", ProductOf(62), L"Cape Charts", 0};

wdb::Database_t Selection(const std::vector<Chosen_t>& maps) {
    wdb::Database_t selection(L"WPT", 10);
    for (const Chosen_t& map : maps) {
        selection.InsertMap(wdb::Map_t(map.number, map.name, map.product, map.productName, L""));
    }
    return selection;
}

// ----------------------------------------------------------- device kinds

using mapsettest::Device_t;
using mapsettest::Outcome_t;

using mapsettest::Kinds;
using mapsettest::WithOldSet;

std::string Narrow(const std::wstring& text) { return dvx::test::Narrow(text); }

// The set's image on the device: every chosen map opens from it with the map
// reader, as the map of its own id.
void ExpectEveryMapOpens(const fs::path& image, const std::vector<Chosen_t>& chosen) {
    const win::Event_t never(true, false);
    const mpl::MapsDatabasePtr_t set = mpl::OpenImageDatabase(
        win::WidePath(image), std::wstring(), glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t()),
        never);
    for (const Chosen_t& map : chosen) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%08u", map.number);
        try {
            const mpl::Map_t opened(map.product, set, number, std::wstring());
            EXPECT_EQ(opened.GetMapId(), map.id) << Narrow(map.productName) << " " << Narrow(number);
        } catch (const glo::Exception_t& failure) {
            ADD_FAILURE() << Narrow(map.productName) << " " << Narrow(number)
                          << " does not open from the set: " << Narrow(failure.GetMessage());
        }
    }
}

class MapSetDeviceKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool made = (MakeCatalogue(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    static void ExpectRefusedEverywhere(const std::vector<Chosen_t>& maps, const std::wstring& told) {
        mapsettest::ExpectRefusedEverywhere(Selection(maps), told);
    }
};

std::wstring Damaged(const std::wstring& name) {
    return L"There is a problem with your \n" + name + L" installation.\n\nPlease re-install the product and try again.";
}

// A set holds one map of a number: a packaged map 1 and a plain map 1 share
// no file name, yet the set could open only one of them.
TEST_F(MapSetDeviceKinds, TwoMapsOfOneNumberKeptApartAreRefusedNamingBoth) {
    ExpectRefusedEverywhere({HarbourOne, ReefOne},
                            L"The maps \"One\" of Harbour Charts and \"One\" of Reef Charts are both map 00000001 on "
                            L"the device, which can hold only one of them.\nPlease select only one of these maps and "
                            L"try again.");
}

// A set reads every file of a map's number as that map's: road data that
// map 2 of one product lists under map 1's number would be map 1's on the
// device. It is claimed as map 1, whichever of the two went in first.
TEST_F(MapSetDeviceKinds, ASubfileUnderAnotherMapsNumberIsRefusedAsThatMap) {
    ExpectRefusedEverywhere({CoastOne, FerryTwo},
                            L"The maps \"One\" of Coast Charts and \"Two\" of Ferry Charts are both map 00000001 on "
                            L"the device, which can hold only one of them.\nPlease select only one of these maps and "
                            L"try again.");
    ExpectRefusedEverywhere({FerryTwo, ReefOne},
                            L"The maps \"Two\" of Ferry Charts and \"One\" of Reef Charts are both map 00000001 on "
                            L"the device, which can hold only one of them.\nPlease select only one of these maps and "
                            L"try again.");
}

// A set is read as packaged or as plain as a whole: a packaged map beside
// plain ones of other numbers would not open from it. Every kind keeps one
// set, so the maps are chosen anew, not sent in sets of their own.
TEST_F(MapSetDeviceKinds, APackagedMapBesidePlainOnesIsRefusedNamingBoth) {
    const std::wstring told =
        L"The map \"One\" of Reef Charts is stored as one package file and the map \"Two\" of Harbour Charts as "
        L"separate files; the device keeps one map set and reads all its maps one way.\nPlease select only maps "
        L"stored as \"One\" is, or only maps stored as \"Two\" is, and try again.";
    ExpectRefusedEverywhere({HarbourTwo, ReefOne}, told);
    ExpectRefusedEverywhere({IsleFour, CoastOne}, L"The map \"Isle\" of Isles Charts is stored as one package file "
                                                  L"and the map \"One\" of Coast Charts as separate files; the device "
                                                  L"keeps one map set and reads all its maps one way.\nPlease select "
                                                  L"only maps stored as \"Isle\" is, or only maps stored as \"One\" "
                                                  L"is, and try again.");
}

// A product whose product file is gone or cut is told as its damage on
// every kind, also where it is met first, before the image format of the
// set is chosen; and a type file gone met while a handheld's room beside its
// old set is measured.
TEST_F(MapSetDeviceKinds, AProductOrFamilyGoneOrDamagedIsToldAsItsDamage) {
    ExpectRefusedEverywhere({WreckOne}, Damaged(L"Wreck Charts"));
    ExpectRefusedEverywhere({ShoalOne}, Damaged(L"Shoal Charts"));
    ExpectRefusedEverywhere({CoastOne, WreckOne}, Damaged(L"Wreck Charts"));
    ExpectRefusedEverywhere({CapeOne}, Damaged(L"Cape"));
}

// Maps of one way, packaged (from a product folder and a registered image)
// or plain, go onto every kind, and each opens from the set it went in.
TEST_F(MapSetDeviceKinds, MapsOfOneWayGoOntoEveryKindAndOpenFromTheSet) {
    for (const std::vector<Chosen_t>& maps :
         {std::vector<Chosen_t>{ReefOne, ReefTwo, IsleFour}, std::vector<Chosen_t>{CoastOne, HarbourTwo}}) {
        for (const auto& make : Kinds()) {
            const std::unique_ptr<Device_t> device = WithOldSet(make);
            SCOPED_TRACE(device->Name() + ", from " + Narrow(maps.front().productName));
            const Outcome_t outcome = device->Send(Selection(maps));
            EXPECT_TRUE(outcome.fatal.empty()) << Narrow(outcome.fatal.front());
            EXPECT_TRUE(outcome.told.empty()) << Narrow(outcome.told.front());
            ASSERT_TRUE(outcome.completed);
            ExpectEveryMapOpens(device->SetPath(), maps);
        }
    }
}

}  // namespace
