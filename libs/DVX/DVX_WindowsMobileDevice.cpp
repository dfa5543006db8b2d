#include "DVX_WindowsMobileDevice.h"

#include "DVX_Exception.h"
#include "DVX_MSTORGpsData.h"
#include "pc/DVX_MSTORXferDialog.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_RemoteFiles.h"
#include "WDB_Database.h"
#include "WDB_WaypointPreferences.h"
#include "WIN_File.h"
#include "WIN_SmartTempFile.h"
#include "XML_Namespaces.h"

#include <vector>

namespace dvx {

namespace {

constexpr std::uint32_t kCopyBlock = 10240;

const SupportedFormats_t& Formats() {
    static const SupportedFormats_t formats = {
        {L"GPSData", {xml::ns::Gpx11}},
        {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
        {L"CustomPOI", {L"GPI0.0"}},
    };
    return formats;
}

// The description off the handheld, in blocks, into a local copy read once.
glo::AutoPtr_t<VorlixDeviceFileIntf_t> ReadDescription(const std::wstring& deviceFilePath,
                                                       VorlixDeviceFileFactory_t& factory) {
    const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
    std::unique_ptr<ppd::RemoteFileIntf_t> source = ppd::RemoteFiles_t::Instance().OpenExisting(deviceFilePath);
    try {
        {
            win::File_t local(copy->GetPath(), win::GenericWrite, win::CreateAlways);
            std::vector<std::uint8_t> block(kCopyBlock);
            for (std::uint32_t count = source->Read(block.data(), kCopyBlock); count != 0;
                 count = source->Read(block.data(), kCopyBlock)) {
                if (local.Write(block.data(), count) < count) {
                    throw ppd::Exception_t(__FILE__, __LINE__, ppd::Connection_t::Instance().GetName());
                }
            }
            local.Close();
        }
        glo::AutoPtr_t<VorlixDeviceFileIntf_t> description = factory.Create(copy->GetPath());
        try {
            source->Close();
        } catch (...) {
        }
        return description;
    } catch (...) {
        try {
            source->Close();
        } catch (...) {
        }
        throw;
    }
}

std::wstring TrimmedRight(std::wstring text) {
    while (!text.empty() && text.back() == L' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

WindowsMobileDevice_t::WindowsMobileDevice_t(const std::wstring& deviceFilePath, VorlixDeviceFileFactory_t& factory)
    : m_deviceFilePath(deviceFilePath),
      m_connection(ppd::Connection_t::Instance()),
      m_description(ReadDescription(deviceFilePath, factory)) {}

WindowsMobileDevice_t::~WindowsMobileDevice_t() = default;

const std::wstring& WindowsMobileDevice_t::GetName() {
    const glo::Optional_t<std::wstring> name = m_description->GetDisplayName();
    m_name = name.IsSet() && !name.Get().empty() ? name.Get() : L"Windows Mobile Device";
    return m_name;
}

const DataTypes_t& WindowsMobileDevice_t::GetDataTypes() { return m_description->GetDataTypes(Formats()); }

void WindowsMobileDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types,
                                 tui::ProgressDlgIntf_t& dialog, tui::MessageBoxIntf_t& messageBox,
                                 const win::Event_t& abort) {
    const std::wstring name = GetName();
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeWMDTransfer(name);
    SendGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, name, {}}, data, types);
}

glo::AutoPtr_t<wdb::Database_t> WindowsMobileDevice_t::Receive(const DataTypes_t& types,
                                                               tui::ProgressDlgIntf_t& dialog,
                                                               tui::MessageBoxIntf_t& messageBox,
                                                               const win::Event_t& abort) {
    const wdb::WaypointPreferences_t& preferences = wdb::WaypointPreferences_t::Instance();
    glo::AutoPtr_t<wdb::Database_t> database(
        new wdb::Database_t(TrimmedRight(preferences.GetNamePrefix()), preferences.GetMaxNameLength()));
    const std::wstring name = GetName();
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeWMDTransfer(name);
    ReceiveGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, name, {}}, *database,
                   types);
    return database;
}

std::uint32_t WindowsMobileDevice_t::GetUnitId() { return m_description->GetUnitId(); }

ioa::ProductInventory_t WindowsMobileDevice_t::GetProductInventory() { return m_description->GetProductInventory(); }

void WindowsMobileDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    const std::shared_ptr<MSTORTransferIntf_t> transfer(MakeWMDTransfer(GetName()));
    MSTORXferDialog_t dialog(std::make_shared<wdb::Database_t>(data), 0, types, transfer, *m_description);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

wdb::Database_t* WindowsMobileDevice_t::Receive(const DataTypes_t& types) {
    const wdb::WaypointPreferences_t& preferences = wdb::WaypointPreferences_t::Instance();
    const auto received =
        std::make_shared<wdb::Database_t>(TrimmedRight(preferences.GetNamePrefix()), preferences.GetMaxNameLength());
    const std::shared_ptr<MSTORTransferIntf_t> transfer(MakeWMDTransfer(GetName()));
    MSTORXferDialog_t dialog(received, 1, types, transfer, *m_description);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    database->CompleteTransaction();
    return database.release();
}

}  // namespace dvx
