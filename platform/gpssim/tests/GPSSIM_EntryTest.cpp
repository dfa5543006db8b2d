/*
 * Checks the text form of a unit's entry and the folder that holds the units. One richly filled
 * entry is formatted and parsed back, changed key by key, and stored and fetched as a unit; whole
 * entries are compared with ==. Refusals are expected as glo::Exception_t.
 */
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills optional values, lists and faults on top of the default unit, so that the round trip has
// text to write and read for them. A field added to the entry is tested beyond its default only
// once it is set here.
gpssim::UnitEntry_t FullEntry() {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.descriptions.push_back("VERBMAP Americas Highway 4.00");
    entry.time = gpssim::UnitTime_t{2024, 5, 1, 12, 30, 0};
    // The first item has a blank inside its last text and the second an empty last text; both must
    // survive the list's separators.
    entry.inventory = {{1, 250, 0x11, "006-D1234-00", "006-D1234-00", "City Maps"}, {2, 3, 0, "a", "b", ""}};
    entry.regionInfo = gpssim::RegionInfo_t{1, 2, 3, std::uint8_t{4}};
    entry.initFix = gpssim::InitFix_t{1, 2, 300};
    entry.faults.silent = {253, 525};
    entry.faults.noise = 777;
    entry.faults.fileError = gpssim::FileError_t{3, "Busy now"};
    entry.faults.fileAbortAfter = 2;
    entry.faults.repeatData = 2;
    entry.faults.firstSequence = 255;
    entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 0xA4, 5, 6, 0xFF}, 3};
    // The second system has no number, which must come back as absent and not as 0.
    entry.taws = {{"TAWS-0001", 4}, {"T2", std::nullopt}};
    entry.usb = gpssim::UsbSettings_t{2, 512, 1024};
    entry.faults.noSession = true;
    entry.faults.noMaxTransfer = true;
    entry.faults.slow = 200;
    entry.faults.regionStatus = 3;
    entry.faults.dataAbortAfter = 5;
    entry.faults.prepareAnswer = 7;
    entry.faults.imageEndAfter = 1000;
    entry.faults.lostPcAckEvery = 3;
    entry.faults.late = gpssim::LateFrame_t{49, 300};
    entry.faults.lateAck = gpssim::LateFrame_t{75, 2500};
    entry.faults.ignoreAbort = true;
    entry.trace = true;
    return entry;
}

TEST(GpsUnitEntry, FormatsAndParsesEveryKey) {
    // The default-constructed entry shows that values left unset stay unset on the way through the
    // text.
    for (const gpssim::UnitEntry_t& entry : {FullEntry(), gpssim::UnitEntry_t()}) {
        const std::string text = gpssim::FormatEntry(entry);
        EXPECT_EQ(gpssim::ParseEntry(text, "test"), entry) << text;
    }
    // Here "none" must read as no protocols at all, and three numbers of region-info must leave
    // the optional fourth absent.
    const gpssim::UnitEntry_t older = gpssim::ParseEntry("type = gps-unit\nprotocols = none\n"
                                                         "software-version = -5\nregion-info = 1, 2, 3\n",
                                                         "test");
    EXPECT_FALSE(older.protocols.has_value());
    EXPECT_EQ(older.softwareVersion, -5);
    EXPECT_FALSE(older.regionInfo->trailing.has_value());
}

TEST(GpsUnitEntry, MalformedLinesNameTheirPlace) {
    // From the third text on, the type line is right, so the refusal must come from what follows
    // it. The numbers lie outside 16 bits: 65536 is one above the unsigned limit, 40000 is above
    // the signed limit of 32767.
    const char* const bad[] = {
        "product-id = 1\n",                         // no type
        "type = card-programmer\n",                 // another device
        "type = gps-unit\nproduct-id = 65536\n",    // too large
        "type = gps-unit\nsoftware-version = 40000\n",
        "type = gps-unit\nprotocols = A100 D\n",
        "type = gps-unit\ninventory = 1, 2, 3\n",
        "type = gps-unit\ntime = 2024-13-01 00:00:00\n",
        "type = gps-unit\ncolour = red\n",
        "type = gps-unit\njust words\n",
        "type = gps-unit\navd-info = 1, 2, 0102030405, 3\n",  // a part number of 5 bytes
        "type = gps-unit\ntaws = A, 1\ntaws = B, 2\ntaws = C, 3\ntaws = D, 4\n",
        "type = gps-unit\nfault.no-session = maybe\n",
        "type = gps-unit\nfault.late = 49\n",  // no delay
        "type = gps-unit\nfault.late-ack = 75 10 20\n",
    };
    for (const char* text : bad) {
        EXPECT_THROW(gpssim::ParseEntry(text, "unit"), glo::Exception_t) << text;
    }
    try {
        gpssim::ParseEntry("type = gps-unit\n\nunit-id = x\n", "unit");
        // Reached only when nothing was thrown; without it a parser that accepts the text would
        // pass the test.
        FAIL();
    } catch (const glo::Exception_t& e) {
        EXPECT_NE(e.GetMessage().find(L"unit, line 3"), std::wstring::npos);
    }
}

TEST(GpsUnitEntry, SettingAKeyStartsItsListAnewAndAnEmptyValueClearsIt) {
    gpssim::UnitEntry_t entry = FullEntry();
    // FullEntry already has descriptions; SetKey must drop them and AddKey append, which leaves
    // exactly these two.
    gpssim::SetKey(entry, "description", "One");
    gpssim::AddKey(entry, "description", "Two");
    EXPECT_EQ(entry.descriptions, (std::vector<std::string>{"One", "Two"}));
    gpssim::SetKey(entry, "unit-name", "");
    EXPECT_FALSE(entry.unitName.has_value());
    gpssim::SetKey(entry, "fault.silent", "");
    EXPECT_TRUE(entry.faults.silent.empty());
    EXPECT_THROW(gpssim::SetKey(entry, "type", "gps-unit"), glo::Exception_t);
}

TEST(GpsUnitEntry, UnitsLiveInTheDeviceFolder) {
    const devsim::ScopedDeviceFolder_t folder;
    gpssim::CreateUnit("unit-1", FullEntry(), false);
    // With false as the last argument a name in use is refused, and so is a name that leads out of
    // the folder. The listing below shows that neither attempt left a further unit.
    EXPECT_THROW(gpssim::CreateUnit("unit-1", FullEntry(), false), glo::Exception_t);
    EXPECT_THROW(gpssim::CreateUnit("../x", FullEntry(), false), glo::Exception_t);
    EXPECT_EQ(gpssim::ListUnits(), (std::vector<std::string>{"unit-1"}));
    EXPECT_EQ(gpssim::GetUnit("unit-1"), FullEntry());
    EXPECT_THROW(gpssim::PutFile("unit-1", folder.GetPath() / "unit-1", "../escape"), glo::Exception_t);
    EXPECT_TRUE(gpssim::RemoveUnit("unit-1"));
    // Removing a unit that is gone is reported by false, not by an exception.
    EXPECT_FALSE(gpssim::RemoveUnit("unit-1"));
    EXPECT_TRUE(gpssim::ListUnits().empty());
}

}  // namespace
