// unity: alone (file-local names that another source of its target defines too)
// The region sender of the common GPS unit, on region update files written
// by hand, and the serial unit's settings and record.
#include "BIN_MemStream.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Gps.h"
#include "DVX_SerialGps.h"
#include "IOL_Link.h"
#include "TUI_TestApplication.h"
#include "XFR_FoundDevice.h"

#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every phase set, with its total.
class RecordingProgress_t : public dvx::TransferProgress_t {
public:
    RecordingProgress_t() : dvx::TransferProgress_t(0, ioa::Phase_t::Initializing) {}
    void SetPhase(ioa::Phase_t phase, std::uint32_t total) override {
        phases.push_back(static_cast<int>(phase));
        EXPECT_EQ(total, 0u);
        dvx::TransferProgress_t::SetPhase(phase, total);
    }
    std::vector<int> phases;
};

struct SentRegion_t {
    std::uint16_t region;
    std::string bytes;
    friend bool operator==(const SentRegion_t&, const SentRegion_t&) = default;
};

// A unit that records the regions it is given instead of sending them.
class RegionUnit_t : public dvx::Gps_t {
public:
    const std::wstring& GetName() override { return name; }
    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t&) override { throw glo::Assert_t(__FILE__, __LINE__); }
    bool SendRegion(void* argument, bin::istream& stream, std::uint16_t region, std::uint32_t size,
                    dvx::TransferProgress_t&) override {
        EXPECT_EQ(argument, this);
        // Byte by byte, so that a size beyond the file allocates nothing.
        std::string bytes;
        for (std::uint32_t i = 0; i < size; ++i) {
            std::uint8_t byte = 0;
            if (!(stream >> byte)) {
                break;
            }
            bytes += static_cast<char>(byte);
        }
        sent.push_back({region, bytes});
        return accept;
    }
    bool BaseSendRegion(bin::istream& stream) {
        RecordingProgress_t progress;
        return dvx::Gps_t::SendRegion(nullptr, stream, 1, 0, progress);
    }

    std::wstring name = L"unit";
    std::vector<SentRegion_t> sent;
    bool accept = true;
};

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// length 3, type "X", three body bytes (skipped);
// length 12, "R", region 0, delay 5, size 2, two bytes (skipped, delay announced);
// length 13, "R", region 7, delay 0, size 3, "abc" (sent).
const char* const UpdateFile =
    "03000000 58 010203"
    "0c000000 52 0000 05000000 02000000 eeee"
    "0d000000 52 0700 00000000 03000000 616263";

TEST(DvxGpsRegions, OtherRecordsAndRegionZeroAreSkipped) {
    const std::vector<std::uint8_t> bytes = Hex(UpdateFile);
    bin::imemstream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    RegionUnit_t unit;
    RecordingProgress_t progress;
    unit.SendRegions(stream, progress, &unit);
    EXPECT_EQ(unit.sent, (std::vector<SentRegion_t>{{7, "abc"}}));
    EXPECT_EQ(progress.phases, (std::vector<int>{15, 14}));
}

TEST(DvxGpsRegions, ARefusedRegionFailsTheSend) {
    const std::vector<std::uint8_t> bytes = Hex(UpdateFile);
    bin::imemstream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    RegionUnit_t unit;
    unit.accept = false;
    RecordingProgress_t progress;
    EXPECT_THROW(unit.SendRegions(stream, progress, &unit), dvx::RegionTranferFailure_t);
    EXPECT_EQ(progress.phases, (std::vector<int>{15}));
}

TEST(DvxGpsRegions, DamagedFilesEndTheLoopWithoutReadingPastTheEnd) {
    const std::vector<std::string> files = {
        "",
        "0300",                                    // a record length cut short
        "ffffffff 58 01",                          // a skip far beyond the end
        "0d000000 52 0700 0000",                   // a region record cut short
        "0d000000 52 0700 00000000 ffffff7f 6162"  // a region larger than the rest
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = Hex(file);
        bin::imemstream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        RegionUnit_t unit;
        unit.sent.clear();
        RecordingProgress_t progress;
        if (file.find("ffffff7f") != std::string::npos) {
            // The sender hands the region on; the unit's own sender reads
            // against what the stream holds.
            unit.SendRegions(stream, progress, &unit);
            EXPECT_EQ(unit.sent, (std::vector<SentRegion_t>{{7, "ab"}}));
        } else {
            unit.SendRegions(stream, progress, &unit);
            EXPECT_TRUE(unit.sent.empty());
        }
        EXPECT_EQ(progress.phases.back(), 14);
    }
}

TEST(DvxGpsRegions, NoKindSendsSingleRegions) {
    RegionUnit_t unit;
    bin::imemstream stream("", 0);
    EXPECT_THROW(unit.BaseSendRegion(stream), glo::Assert_t);
}

TEST(DvxSerialGps, MadeFromTheSearchRecord) {
    xfr::FoundDevice_t found;
    found.portName = L"/dev/ttyS0";
    found.unitName = L"Trail 20";
    found.productData.productId = 1000;
    found.protocols.Append({'A', 10});
    found.protocols.Append({'A', 903});
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_EQ(unit.GetName(), L"Trail 20");
    EXPECT_EQ(unit.GetPortName(), L"/dev/ttyS0");
    EXPECT_EQ(unit.GetDataTypes(), (dvx::DataTypes_t{9, 26}));
    EXPECT_EQ(unit.GetProductData().productId, 1000);

    for (int code = -1; code <= 40; ++code) {
        const bool expected = code == 0 || code == 12 || code == 13 || code == 16 || code == 17;
        EXPECT_EQ(unit.HasSettingsFor(code), expected) << code;
    }
    EXPECT_TRUE(unit.HasSettings({1, 3, 17}));
    EXPECT_FALSE(unit.HasSettings({1, 3, 4, 26}));
    EXPECT_FALSE(unit.HasSettings({}));
}

}  // namespace

namespace {

TEST(DvxSerialGps, TheUploadRatePane) {
    tui::test::EnsureApplication();
    win::RegValue_t<std::wstring>& stored = dvx::DeviceSettings_t::Instance().SerialBaudRate();
    xfr::FoundDevice_t found;
    found.portName = L"/dev/ttyS0";
    found.unitName = L"Trail 20";

    // No pane: the fastest rate, and nothing stored.
    stored.Set(L"");
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_EQ(unit.GetBaudRate(), 115200u);
    EXPECT_EQ(stored.GetValue(), L"");

    struct Case_t {
        const wchar_t* stored;
        int row;
        std::uint32_t rate;
    };
    for (const Case_t& c : {Case_t{L"38400", 2, 38400}, Case_t{L"4800", 0, 115200}, Case_t{L"", 0, 115200}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.stored)));
        stored.Set(c.stored);
        dvx::SerialGps_t serial(found, dvx::CapabilitiesFinderList_t::Get());
        QWidget parent;
        EXPECT_THROW(serial.CreateSettingsPane({1}, &parent), glo::Assert_t);
        QWidget* pane = serial.CreateSettingsPane({0}, &parent);
        EXPECT_EQ(serial.CreateSettingsPane({12}, &parent), pane);
        auto* list = pane->findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 5);
        EXPECT_EQ(list->itemText(4), "9600");
        EXPECT_EQ(list->currentIndex(), c.row);
        EXPECT_EQ(serial.GetBaudRate(), c.rate);
        EXPECT_EQ(stored.GetValue(), std::to_wstring(c.rate));
    }
}

}  // namespace
