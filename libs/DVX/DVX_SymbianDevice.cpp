#include "DVX_SymbianDevice.h"

#include "DVX_Exception.h"
#include "DVX_MSTORGpsData.h"
#include "pc/DVX_MSTORXferDialog.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_UserData.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "GLO_Exception.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "THR_Progress.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_SmartTempFile.h"
#include "XML_Namespaces.h"

#include <algorithm>

namespace dvx {

namespace {

const SupportedFormats_t& Formats() {
    static const SupportedFormats_t formats = {
        {L"GPSData", {xml::ns::Gpx11}},
        {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
    };
    return formats;
}

std::wstring DescriptionPath() {
    return sym::NokiaApi_t::GetDrive() + L"\\Vorlix\\VorlixDevice.xml";
}

// The copy's progress (the bytes copied so far, as the phone library tells
// them): once they pass what the reader takes, the copy is stopped.
class BoundedCopy_t : public thr::Progress_t {
public:
    explicit BoundedCopy_t(win::Event_t& stop) : thr::Progress_t(0), m_stop(stop) {}

    void SetPosition(std::uint32_t position) override {
        m_copied = std::max<std::uint64_t>(m_copied, position);
        if (m_copied > VorlixDeviceFileFactory_t::MaxDescriptionFileSize) {
            m_stop.Set();
        }
    }
    std::uint64_t GetCopied() const { return m_copied; }

private:
    win::Event_t& m_stop;
    std::uint64_t m_copied = 0;
};

glo::AutoPtr_t<VorlixDeviceFileIntf_t> ReadDescription(const std::wstring& phoneId) {
    // A description larger than the reader takes is refused before a byte of
    // it is copied off the phone when its size is known; the copy itself
    // stops once it has passed that size (a size the phone did not tell, or
    // a file that grew after the look), and is checked again as it is read.
    const glo::Optional_t<std::uint64_t> size = sym::NokiaApi_t::Instance().GetFileSize(phoneId, DescriptionPath());
    if (size.IsSet()) {
        VorlixDeviceFileFactory_t::CheckDescriptionSize(size.Get());
    }
    const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
    win::Event_t stop(true, false);
    BoundedCopy_t progress(stop);
    try {
        sym::NokiaApi_t::Instance().CopyFromPhone(phoneId, DescriptionPath(), copy->GetPath(), progress, stop);
    } catch (const glo::ExitThread_t&) {
        // Stopped here, for its size.
        VorlixDeviceFileFactory_t::CheckDescriptionSize(progress.GetCopied());
        throw;
    }
    return VorlixDeviceFileFactory_t().Create(copy->GetPath());
}

}  // namespace

SymbianDevice_t::SymbianDevice_t(const std::wstring& phoneId)
    : m_phoneId(phoneId), m_description(ReadDescription(phoneId).Release()) {}

SymbianDevice_t::~SymbianDevice_t() = default;

const std::wstring& SymbianDevice_t::GetName() {
    m_name.clear();
    const std::wstring phone = sym::NokiaApi_t::Instance().GetName(m_phoneId);
    const std::wstring model = m_description->GetDescription();
    if (!model.empty()) {
        m_name = model;
        if (!phone.empty()) {
            m_name += L" - " + phone;
        }
    }
    return m_name;
}

const DataTypes_t& SymbianDevice_t::GetDataTypes() { return m_description->GetDataTypes(Formats()); }

bool SymbianDevice_t::HasSettings(const DataTypes_t&) { return false; }

bool SymbianDevice_t::HasSettingsFor(const int&) { return false; }

void SymbianDevice_t::UpdateSettingsPane(const DataTypes_t&, QWidget*) {}

bool SymbianDevice_t::IsSettingsPaneEmpty() { return false; }

void SymbianDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                           tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeSymbianTransfer(m_phoneId);
    SendGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, GetName(), {}}, data, types);
}

glo::AutoPtr_t<wdb::Database_t> SymbianDevice_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                          tui::MessageBoxIntf_t& messageBox,
                                                          const win::Event_t& abort) {
    glo::AutoPtr_t<wdb::Database_t> database(NewDatabaseFromPreferences().release());
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeSymbianTransfer(m_phoneId);
    ReceiveGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, GetName(), {}}, *database,
                   types);
    return database;
}

std::uint32_t SymbianDevice_t::GetUnitId() { return m_description->GetUnitId(); }

ioa::ProductInventory_t SymbianDevice_t::GetProductInventory() { return m_description->GetProductInventory(); }

glo::Optional_t<std::uint64_t> SymbianDevice_t::GetMapCapacity() {
    const FilePaths_t paths = m_description->GetFirstFilePaths(
        L"SupplementalMaps", {L"IMG-Format2", L"IMG-Format1", L"IMG"}, L"Vorlix", L"Temp", 0);
    if (paths.empty()) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
    try {
        // A new image is written beside the old one, which it replaces only
        // once complete: the old image is no room for it.
        return sym::NokiaApi_t::Instance().GetFreeSpace(m_phoneId);
    } catch (const sym::Exception_t&) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, std::wstring());
    }
}

void SymbianDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    const std::shared_ptr<MSTORTransferIntf_t> transfer(MakeSymbianTransfer(m_phoneId));
    MSTORXferDialog_t dialog(std::make_shared<wdb::Database_t>(data), 0, types, transfer, m_description);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

wdb::Database_t* SymbianDevice_t::Receive(const DataTypes_t& types) {
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    const std::shared_ptr<MSTORTransferIntf_t> transfer(MakeSymbianTransfer(m_phoneId));
    MSTORXferDialog_t dialog(received, 1, types, transfer, m_description);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    database->CompleteTransaction();
    return database.release();
}

}  // namespace dvx
