#include "DVX_DcpXferThread.h"

#include "ADM_Exception.h"
#include "BIN_FileStream.h"
#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_CreateMapImage.h"
#include "DVX_DcpMedia.h"
#include "DVX_DcpProgressThread.h"
#include "DVX_GpsTransfers.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_MapPhaseChange.h"
#include "DVX_UserData.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "FIL_FileError.h"
#include "GLO_NumericCast.h"
#include "THR_CancelRequested.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "USB_DataCard.h"
#include "USB_Exception.h"
#include "USB_ProgrammerHold.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_MakerTexts.h"
#include "WIN_SmartTempFile.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"
#include "impl/DVX_AppendDevice.h"

#include <exception>
#include <optional>

namespace dvx {

namespace {

constexpr std::uint32_t kWarningBox = tui::MbOk | tui::MbIconExclamation;
// Yes and No, exclamation icon, No as the default.
constexpr std::uint32_t kQuestionBox = tui::MbYesNo | tui::MbIconExclamation | tui::MbDefButton2;
constexpr std::uint32_t kDestinationText = 8404;
// A user-data send refused before the card changed, and one that failed
// after blocks of it had reached the card.
constexpr std::uint32_t kNothingChangedText = 5756;
constexpr std::uint32_t kMayBeIncompleteText = 5757;
// Another transfer holds the programmer.
constexpr std::uint32_t kInUseText = 8470;

class AdmPhaseChange_t : public AdmImagePhaseChangeIntf_t {
public:
    explicit AdmPhaseChange_t(DcpProgress_t& progress) : m_progress(progress) {}
    void StartWaypoints() override { m_progress.SetPhase(usb::Phase_t::Waypoints, 0); }
    void StartProximityWaypoints() override { m_progress.SetPhase(usb::Phase_t::ProximityWaypoints, 0); }
    void StartRoutes() override { m_progress.SetPhase(usb::Phase_t::Routes, 0); }
    void StartTracks() override { m_progress.SetPhase(usb::Phase_t::Tracks, 0); }

private:
    DcpProgress_t& m_progress;
};

// The card as a medium, with the typed pointer its flush needs.
struct CardMedia_t {
    CardMedia_t(const std::wstring& path, win::Event_t& cancel, bool readOnly)
        : typed(new DcpMedia_t(path, cancel, readOnly)), media(typed) {}
    DcpMedia_t* typed;
    dsk::MediaPtr_t media;
};

// Gives the medium's unwritten blocks up when a send leaves by an exception:
// the half-rewritten image must not reach the card on the way out. Declared
// after the image, so that it is done before the image writes its own last
// data into the medium.
class DiscardOnFailure_t {
public:
    explicit DiscardOnFailure_t(DcpMedia_t& media) : m_media(media), m_exceptions(std::uncaught_exceptions()) {}
    DiscardOnFailure_t(const DiscardOnFailure_t&) = delete;
    DiscardOnFailure_t& operator=(const DiscardOnFailure_t&) = delete;
    ~DiscardOnFailure_t() {
        if (std::uncaught_exceptions() > m_exceptions) {
            m_media.Discard();
        }
    }

private:
    DcpMedia_t& m_media;
    int m_exceptions;
};

// The image on the card. A header or partition table the disk reader cannot
// take is no image to read anything from: dsk::BadStream_t.
dsk::DiskPtr_t OpenCardImage(const dsk::MediaPtr_t& media) {
    try {
        return OpenMapSetImage(media);
    } catch (const MSTORBadStream_t&) {
        throw dsk::BadStream_t(__FILE__, __LINE__);
    }
}

// The map list of the image's map-management file into the database. A
// damaged map set carries no maps; a damaged list keeps the maps read whole
// and is told as such (8475, or 8477 when none could be read), not as a
// card to write again; the user data beside it still comes.
void ReceiveCardMaps(const dsk::DiskPtr_t& image, wdb::Database_t& database, tui::MessageBoxIntf_t& messageBox) {
    try {
        const win::SmartTempFilePtr_t cbx(new win::SmartTempFile_t(L"cbx"));
        bool damaged = false;
        const std::size_t before = database.GetMaps().size();
        if (ExtractCbxFile(image, cbx->GetPath()) && !ReadCbxFile(cbx->GetPath(), database, &damaged)) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        if (damaged) {
            messageBox.Show(win::ResourceText(database.GetMaps().size() == before ? 8477 : 8475), kWarningBox, 0);
        }
    } catch (const MSTORBadStream_t&) {
        database.ClearMaps();
    }
}

}  // namespace

DcpXferThread_t::DcpXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint, tui::ProgressDlgIntf_t& dialog,
                                 tui::MessageBoxIntf_t& messageBox, const DcpXferParams_t& params)
    : m_accessPoint(std::move(accessPoint)), m_dialog(dialog), m_messageBox(messageBox), m_params(params) {}

void DcpXferThread_t::Run(const win::Handle_t& stopEvent) {
    try {
        win::Event_t cancel(stopEvent.Duplicate());
        auto watch = std::make_shared<DcpProgressThread_t::Params_t>();
        watch->devicePath = m_params.devicePath;
        watch->progress = std::make_shared<DcpProgress_t>(0, usb::Phase_t::Initialising);
        watch->direction = m_params.direction;
        RunWithProgressThread<DcpProgressThread_t>(
            *m_accessPoint, stopEvent, watch, [&](auto& progress, const auto& finish) {
                // One transfer per programmer, held across every open of the
                // card and until its completion shows: no other transfer
                // runs between, nor ends after it in the user's eyes.
                const usb::ProgrammerHold_t hold(m_params.devicePath);
                if (m_params.direction != 0) {
                    Receive(cancel, progress);
                } else {
                    Send(cancel, progress);
                }
                finish();
            });
    } catch (...) {
        Report();
    }
}

void DcpXferThread_t::Report() {
    ReportTransferWorkerFailure(
        m_accessPoint, m_dialog,
        [this](bool& close) {
            const std::wstring incomplete =
                *m_params.userDataMayBeIncomplete ? win::ResourceText(kMayBeIncompleteText) : std::wstring();
            auto show = [this, &incomplete](const std::wstring& text) {
                m_messageBox.Show(incomplete.empty() ? text : text + L"\n\n" + incomplete, kWarningBox, 0);
            };
            try {
                throw;
            } catch (const usb::ProgrammerInUse_t&) {
                show(win::ResourceText(kInUseText));
            } catch (const usb::ProgrammerHoldRefused_t& failure) {
                show(win::ResourceText(5754) + failure.GetMessage());
            } catch (const usb::ProgrammerHoldPlanted_t& failure) {
                show(failure.GetMessage());
            } catch (const usb::DataCardMissing_t&) {
                show(win::ResourceText(5751));
            } catch (const usb::DataCardUnknown_t& failure) {
                show(win::ResourceText(5752) + failure.GetMessage());
            } catch (const usb::EzUsbDeviceError_t& failure) {
                if (failure.GetCode() == win::ErrorOperationAborted) {
                    // What a stop gives too, and then the dialog tells the
                    // rest; a pull reported so is told here when it cost.
                    if (incomplete.empty()) {
                        close = false;
                    } else {
                        m_messageBox.Show(incomplete, kWarningBox, 0);
                    }
                } else if (failure.GetCode() == win::ErrorFileNotFound) {
                    show(win::ResourceText(5753));
                } else if (failure.GetCode() == win::ErrorSharingViolation) {
                    // The driver's claim: another program has the programmer.
                    show(win::ResourceText(kInUseText));
                } else {
                    show(win::ResourceText(5754) + failure.GetSystemMessage());
                }
            } catch (const usb::CardCorrupted_t&) {
                show(win::ResourceText(5755));
            } catch (...) {
                // The failure itself goes to the fatal-error report.
                if (!incomplete.empty()) {
                    m_messageBox.Show(incomplete, kWarningBox, 0);
                }
                return false;
            }
            return true;
        },
        __FILE__, __LINE__);
}

// ---------------------------------------------------------------------- send

void DcpXferThread_t::Send(win::Event_t& cancel, DcpProgress_t& progress) {
    std::uint32_t capacity = 0;
    {
        CardMedia_t card(m_params.devicePath, cancel, true);
        capacity = card.media->GetSize();
    }
    AskAboutPreprogrammedImage(cancel);
    // The user data's container files are made once, a stop ending the
    // making: for the room a new map image leaves and for the write.
    std::optional<AdmFiles_t> userData;
    if (HasUserData(m_params.kinds)) {
        userData.emplace(
            BuildAdmFiles(*m_params.database, m_params.kinds, thr::AbortSignaledFunctor_t(cancel.GetHandle())));
    }
    if (m_params.kinds.count(0) != 0) {
        SendMapImage(cancel, progress, capacity, userData ? &*userData : nullptr);
    }
    if (userData) {
        SendUserData(cancel, progress, *userData);
    }
    *m_params.userDataMayBeIncomplete = false;
}

void DcpXferThread_t::AskAboutPreprogrammedImage(win::Event_t& cancel) {
    bool preprogrammed = false;
    {
        CardMedia_t card(m_params.devicePath, cancel, true);
        try {
            const dsk::DiskPtr_t disk(new dsk::Disk_t(card.media, 8));
            preprogrammed = disk->IsPreProgrammed();
        } catch (const dsk::BadStream_t&) {
            // No image on the card: nothing on it to lose.
        } catch (const glo::OutOfRange_t&) {
            // A header time that is no time: not an image either.
        }
    }
    if (!preprogrammed) {
        return;
    }
    const std::wstring first =
        win::ResourceString_t(5742, __FILE__, __LINE__).Format1(win::maker::WebAddress, __FILE__, __LINE__);
    if (m_messageBox.Show(first, kQuestionBox, 0) == tui::IdNo ||
        m_messageBox.Show(win::ResourceText(5741), kQuestionBox, 0) == tui::IdNo) {
        throw glo::ExitThread_t();
    }
}

void DcpXferThread_t::SendMapImage(win::Event_t& cancel, DcpProgress_t& progress, std::uint32_t capacity,
                                   const AdmFiles_t* userDataFiles) {
    const win::SmartTempFilePtr_t image(new win::SmartTempFile_t(L"img"));
    MapPhaseChange_t<usb::Phase_t> phases(progress, usb::Phase_t::IndexFiles, usb::Phase_t::TrafficFiles,
                                          usb::Phase_t::MapSet);
    CreateMapImage(m_messageBox, progress, cancel, phases, image->GetPath(), *m_params.database, win::ResourceText(kDestinationText),
                   glo::Optional_t<std::uint64_t>(capacity), true, false);
    std::uint32_t size = 0;
    {
        const win::File_t source(image->GetPath(), win::GenericRead, win::OpenExisting);
        glo::NarrowToULong(source.GetSize(), size, __FILE__, __LINE__);
    }
    // The user data sent with the maps goes beside them in the new image:
    // when it cannot, the card keeps what it holds.
    const bool userData = userDataFiles != nullptr;
    if (userData && !AdmImageFits(image->GetPath(), thr::AbortSignaledFunctor_t(cancel.GetHandle()), *userDataFiles)) {
        m_messageBox.Show(win::ResourceText(kNothingChangedText), kWarningBox, 0);
        throw glo::ExitThread_t();
    }
    usb::DataCard_t card(cancel, m_params.devicePath);
    {
        bin::ifstream in(image->GetPath());
        GLO_ASSERT(in.is_open());
        // The erase takes the card's user data along.
        *m_params.userDataMayBeIncomplete = userData;
        card.Erase(progress);
        card.Write(in, size, progress);
    }
    bin::ifstream again(image->GetPath());
    GLO_ASSERT(again.is_open());
    if (!card.Verify(again, size, progress)) {
        const std::wstring text = win::ResourceText(8412);
        m_messageBox.Show(userData ? text + L"\n\n" + win::ResourceText(kMayBeIncompleteText) : text, kWarningBox,
                          0);
        throw glo::ExitThread_t();
    }
}

void DcpXferThread_t::SendUserData(win::Event_t& cancel, DcpProgress_t& progress, const AdmFiles_t& files) {
    CardMedia_t card(m_params.devicePath, cancel, false);
    try {
        WriteUserData(*card.typed, card.media, progress, files);
    } catch (...) {
        if (card.typed->HasChangedCard()) {
            *m_params.userDataMayBeIncomplete = true;
        }
        throw;
    }
}

void DcpXferThread_t::WriteUserData(DcpMedia_t& card, const dsk::MediaPtr_t& media, DcpProgress_t& progress,
                                    const AdmFiles_t& files) {
    dsk::DiskPtr_t disk;
    // A send that fails keeps the card's old image, whatever the reason.
    const DiscardOnFailure_t keepOld(card);
    try {
        disk = new dsk::Disk_t(media, 32);
    } catch (const dsk::BadStream_t&) {
        glo::Optional_t<dsk::Geometry_t> geometry;
        try {
            geometry = dsk::Geometry_t(media->GetSize());
        } catch (const glo::OutOfRange_t&) {
            m_messageBox.Show(win::ResourceString_t(5747, __FILE__, __LINE__)
                                  .Format1(win::ResourceText(kDestinationText), __FILE__, __LINE__),
                              kWarningBox, 0);
            throw glo::ExitThread_t();
        }
        disk = new dsk::Disk_t(media, 32, geometry.Get(), false);
    }
    AdmPhaseChange_t phases(progress);
    try {
        WriteAdmImage(progress, phases, files, disk);
    } catch (const dsk::DiskFull_t&) {
        // Refused before the partition was laid out afresh, unless the
        // room ran out later all the same, or a map set took the card's
        // user data before.
        const bool changed = card.HasChangedCard() || *m_params.userDataMayBeIncomplete;
        m_messageBox.Show(win::ResourceText(changed ? kMayBeIncompleteText : kNothingChangedText), kWarningBox, 0);
        throw glo::ExitThread_t();
    }
    // The image's own data into the medium, the medium's blocks onto the
    // card, each raising what fails: success is reported only for a card
    // that holds what was sent.
    disk->Flush();
    disk = dsk::DiskPtr_t();
    card.Flush();
}

// ------------------------------------------------------------------- receive

void DcpXferThread_t::Receive(win::Event_t& cancel, DcpProgress_t& progress) {
    wdb::Database_t& database = *m_params.database;
    database.ClearWaypoints();
    database.ClearTracks();
    database.ClearRoute0();
    database.ClearMaps();
    database.RefreshVolumeName();
    if (jrnl::Journal_t* journal = database.GetJournal()) {
        journal->Clear();
    }
    try {
        CardMedia_t card(m_params.devicePath, cancel, true);
        const dsk::DiskPtr_t disk = OpenCardImage(card.media);
        if (m_params.kinds.count(0) != 0) {
            ReceiveCardMaps(disk, database, m_messageBox);
        }
        if (HasUserData(m_params.kinds)) {
            AdmPhaseChange_t phases(progress);
            try {
                ReadAdmImage(progress, phases, disk, m_params.kinds, database);
            } catch (...) {
                // A damaged stream of the card is told below as no data.
                if (!TellDamagedUserData(m_messageBox)) {
                    throw;
                }
            }
        }
        database.CompleteTransaction();
        if (database.GetMaps().empty() && database.GetWaypoints().empty() && database.GetRoutes().empty() &&
            database.GetTracks().empty()) {
            m_messageBox.Show(NoDataText(m_params.kinds), kWarningBox, 0);
            throw glo::ExitThread_t();
        }
    } catch (const dsk::BadStream_t&) {
        m_messageBox.Show(win::ResourceText(5761), kWarningBox, 0);
        throw glo::ExitThread_t();
    }
}

// -------------------------------------------------------------------- entry

std::uint32_t DcpXferThreadEntry(thr::UIThreadContext_t& context) {
    win::StructuredException_t::InstallTranslator();
    const std::shared_ptr<DcpXferParams_t> params = context.GetJob<DcpXferParams_t>();
    GLO_ASSERT(params != nullptr && params->database != nullptr);
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    tui::ProxyMessageBox_t messageBox(dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint()));
    DcpXferThread_t(context.GetAccessPoint(), dialog, messageBox, *params).Run(context.GetStopEvent());
    return 0;
}

}  // namespace dvx
