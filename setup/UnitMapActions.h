#pragma once
// The install actions that concern a connected unit: the identification of a
// map image, the preprogrammed map files a unit's description names, thin
// entry points into the unit queries (UnitQueries.h), and a console dump of a
// link packet for debugging.

#include "UnitQueries.h"

#include <cstdint>
#include <string>
#include <vector>

class CUnitMapActions {
public:
    CUnitMapActions() = delete;

    // Part number and description (trimmed) and version x 100 of the image;
    // false, with the message in the debug output, when the image library
    // refuses it (the outputs then hold what was set before).
    static bool CheckUnitMapImage(const std::wstring& imagePath, std::wstring& partNumber, int& version,
                                  std::wstring& description);
    // Version x 100, truncated (2.555 gives 255); a stored x.yz is never
    // taken for x.yz less a rounding error.
    static int VersionHundredths(double version);

    // The preprogrammed map files of the unit with that id: from the unit
    // itself, else from its description file on a drive or in the user
    // folder, by the files that exist on its drive.
    static bool ListUnitMapFiles(std::uint32_t unitId, std::vector<std::wstring>& list);

    static int UnitCount() { return setupunit::CountConnectedUnits(); }
    static std::uint32_t UnitId() { return setupunit::GetUnitId(); }
    static std::uint16_t UnitProductId() { return setupunit::GetProductId(); }
    static std::wstring UnitDateTime() { return setupunit::GetUnitDateTime(); }
    static std::int16_t UnitSoftwareVersion() { return setupunit::GetSoftwareVersion(); }
    static void UnitProductStrings(std::vector<std::wstring>& list) { setupunit::GetProductStrings(list); }
    static void UnitExtendedProductStrings(std::vector<std::wstring>& list) {
        setupunit::GetExtendedProductStrings(list);
    }
    static void UnitProtocols(std::vector<std::wstring>& list) { setupunit::GetProtocolList(list); }
    static bool UnitHasProtocol(const std::wstring& tag) { return setupunit::HasProtocolCapability(tag) == true; }
    static bool IsProduct210Or404() {
        const std::uint16_t id = setupunit::GetProductId();
        return id == 210 || id == 404;
    }
    static std::uint64_t UnitValue64(std::uint8_t selector) { return setupunit::ReadUnitValue64(selector); }
    static bool UnitSupportsA900() { return setupunit::SupportsA900(); }
    static bool UnitSupportsA907() { return setupunit::SupportsA907(); }
    static void CloseUnitLink() { setupunit::CloseUsbLinkIfOpen(); }
    static void AbortUnit() { setupunit::AbortUnitTransfer(); }
    static void TurnOffUnitNow() { setupunit::TurnOffUnit(); }
    static std::uint32_t UnitMapRegionInfo(std::uint16_t& first, std::uint16_t& second, std::uint32_t& third) {
        return setupunit::GetUnitMapRegionInfo(first, second, third);
    }
    static std::wstring UnitPreprogrammedMapVersion() { return setupunit::GetPreprogrammedMapVersion(); }
    static std::wstring UnitSMapVersion() { return setupunit::GetSMapVersion(); }

    // Dashes, type, id, size and the data bytes as "%02X " on standard
    // output. Data beyond what the packet's buffer holds is not printed.
    static void DumpPacket(const setupunit::DevicePacket_t& packet);
};
