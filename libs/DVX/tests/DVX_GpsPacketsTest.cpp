// The common GPS unit's small exchanges on a scripted link whose answers are
// written by hand, byte by byte, from the packet layouts.
#include "DVX_Gps.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "IOA_Protocols.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

Bytes_t Hex(const std::string& text) {
    Bytes_t bytes;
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

// Product 1000, version 3.30, "Unit" and a last text without its zero.
const char* const ProductData = "e803 4a01 556e697400 4c617374";
// A010, A900, A903 and a cut entry.
const char* const Protocols = "410a00 418403 418703 446c";

// A unit whose every link answers the product request and, per device
// command, the frame the test gives (none: silence).
class ScriptedGps_t : public dvx::Gps_t {
public:
    explicit ScriptedGps_t(std::map<std::uint16_t, iol::Frame_t> answers) : m_answers(std::move(answers)) {
        ioa::ProductData_t product;
        product.FromFrame(iol::Frame_t(255, Hex(ProductData)));
        ioa::Protocols_t protocols;
        protocols.FromFrame(iol::Frame_t(253, Hex(Protocols)));
        Initialize(protocols, product, dvx::CapabilitiesFinderList_t::Get());
    }

    const std::wstring& GetName() override { return m_name; }

    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t& abort) override {
        auto* link = new ioltest::FakeLink_t(abort);
        link->OnSend([this, link](const iol::Frame_t& frame) {
            sent.push_back(frame);
            const Bytes_t& data = frame.GetData();
            if (frame.GetId() == 254) {
                link->Queue(255, Hex(ProductData)).Queue(253, Hex(Protocols));
            } else if (frame.GetId() == 10 && data.size() == 2) {
                const auto found = m_answers.find(static_cast<std::uint16_t>(data[0] | data[1] << 8));
                if (found != m_answers.end()) {
                    link->Queue(found->second);
                }
            }
        });
        return glo::AutoPtr_t<iol::Link_t>(link);
    }

    std::vector<iol::Frame_t> sent;

private:
    std::wstring m_name = L"unit";
    std::map<std::uint16_t, iol::Frame_t> m_answers;
};

TEST(DvxGpsPackets, ProductDataAndCapabilities) {
    ScriptedGps_t unit({});
    EXPECT_EQ(unit.GetProductData().productId, 1000);
    EXPECT_EQ(unit.GetProductData().softwareVersion, 330);
    EXPECT_EQ(unit.GetProductData().descriptions, std::vector<std::wstring>{L"Unit"});
    // A900: 0, 5, 23; A903: 9; always 26.
    EXPECT_EQ(unit.GetDataTypes(), (dvx::DataTypes_t{0, 5, 9, 23, 26}));
}

TEST(DvxGpsPackets, MapRegionInformation) {
    // Region 7, 40 items, 3000000000 bytes; no status byte.
    ScriptedGps_t eight({{63, iol::Frame_t(95, Hex("0700 2800 005ed0b2"))}});
    EXPECT_EQ(eight.GetMapCapacity().Get(), 3000000000u);
    ScriptedGps_t statusFour({{63, iol::Frame_t(95, Hex("0700 2800 00010000 04"))}});
    EXPECT_EQ(statusFour.GetMapCapacity().Get(), 256u);
    ScriptedGps_t statusFive({{63, iol::Frame_t(95, Hex("0700 2800 005ed0b2 05"))}});
    EXPECT_THROW(statusFive.GetMapCapacity(), iol::BadFrame_t);
    ScriptedGps_t cut({{63, iol::Frame_t(95, Hex("0700 2800 005e"))}});
    EXPECT_THROW(cut.GetMapCapacity(), iol::BadFrame_t);
}

TEST(DvxGpsPackets, ProductInventoryKeepsTwelveCharactersOfAFixedField) {
    // Kind 1, skipped byte, number 250, bits 0 and 2, a text of 13 letters
    // filling its field, "B" padded with zeros, "City".
    ScriptedGps_t unit({{151, iol::Frame_t(247, Hex("01 ff fa00 05000000 4142434445464748494a4b4c4d "
                                                     "42000000000000000000000000 4369747900"))}});
    const ioa::ProductInventory_t inventory = unit.GetProductInventory();
    ASSERT_EQ(inventory.GetItems().size(), 1u);
    const ioa::ProductInventory_t::Item_t& item = inventory.GetItems().front();
    EXPECT_EQ(item.first, 1);
    EXPECT_EQ(item.version, 250);
    EXPECT_EQ(item.flags, (std::vector<std::uint8_t>{0, 2}));
    EXPECT_EQ(item.text1, L"ABCDEFGHIJKL");
    EXPECT_EQ(item.text2, L"B");
    EXPECT_EQ(item.text3, L"City");
}

TEST(DvxGpsPackets, DisconnectTimeoutAndInitialFix) {
    ScriptedGps_t unit({{685, iol::Frame_t(1523, Hex("2c010000"))}, {644, iol::Frame_t(1501, Hex("01 02 2c01"))}});
    EXPECT_EQ(unit.GetDisconnectTimeout(), 300u);
    const ioa::InitFixData_t fix = unit.GetInitFixData();
    EXPECT_EQ(fix.first, 1);
    EXPECT_EQ(fix.second, 2);
    EXPECT_EQ(fix.value, 300);

    // A cut initial-fix packet, like silence, gives the default.
    for (const Bytes_t& answer : {Hex("01 02"), Bytes_t()}) {
        std::map<std::uint16_t, iol::Frame_t> answers;
        if (!answer.empty()) {
            answers.emplace(644, iol::Frame_t(1501, answer));
        }
        ScriptedGps_t quiet(answers);
        const ioa::InitFixData_t fallback = quiet.GetInitFixData();
        EXPECT_EQ(fallback.first, 255);
        EXPECT_EQ(fallback.second, 255);
        EXPECT_EQ(fallback.value, 0xFFFF);
    }
    // The time-out of a silent unit reaches the caller everywhere else.
    ScriptedGps_t silent({});
    EXPECT_THROW(silent.GetDisconnectTimeout(), glo::Timeout_t);
}

TEST(DvxGpsPackets, SetNameSendsTheNameAndWaitsForNothing) {
    ScriptedGps_t unit({});
    unit.SetName(L"Boat");
    ASSERT_FALSE(unit.sent.empty());
    EXPECT_EQ(unit.sent.back().GetId(), 525);
    EXPECT_EQ(unit.sent.back().GetData(), Hex("426f617400"));
}

}  // namespace
