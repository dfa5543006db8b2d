#pragma once
// The worker of the data card programmer's transfer dialog. Sending, it
// writes a map set image built for the card straight onto the card (erase,
// write, compare) and the user data into the disk image on the card;
// receiving, it reads the map-management file and the user data from that
// image. Either holds the programmer (usb::ProgrammerHold_t) from before its
// first request to after its completion shows: while another transfer holds
// it, the worker tells that it is in use (8470) and sends it nothing. Its
// progress thread keeps the dialog current; it reports every failure itself
// and closes the dialog after a report. A user-data send
// that does not fit is refused before the card changes, also beside a new
// map set, whose image is checked for the room it leaves before the card is
// erased. One that fails later writes nothing more to the card: the image's
// blocks not yet on it are given up. Once the card's user data may be
// incomplete - the card erased for a map set sent with user data, or blocks
// written back to make room - every failure says so (5757), a pull that
// the programmer reports as aborted too; after a stop, which leaves the
// worker no way to the user, the dialog says it.

#include "DIO_ReferenceIntf.h"
#include "DSK_Media.h"
#include "DVX_DataTypes.h"
#include "THR_PhasedProgress.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "USB_Phase.h"
#include "WIN_Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

class AdmFiles_t;
class DcpMedia_t;

using DcpProgress_t = thr::PhasedProgress_t<usb::Phase_t>;

// The start block. The database is shared with the dialog's caller, so a
// worker that outlives the dialog's stop wait still holds it.
struct DcpXferParams_t {
    std::wstring devicePath;
    std::shared_ptr<wdb::Database_t> database;
    int direction = 0;
    DataTypes_t kinds;
    // Set by the worker while the card's user data may be incomplete, for
    // the dialog to tell after a stop.
    std::shared_ptr<std::atomic<bool>> userDataMayBeIncomplete = std::make_shared<std::atomic<bool>>(false);
};

class DcpXferThread_t {
public:
    DcpXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint, tui::ProgressDlgIntf_t& dialog,
                    tui::MessageBoxIntf_t& messageBox, const DcpXferParams_t& params);

    // The whole transfer with its progress thread and its reports; nothing leaves it.
    void Run(const win::Handle_t& stopEvent);

    // The two directions; they throw to Run.
    void Send(win::Event_t& cancel, DcpProgress_t& progress);
    void Receive(win::Event_t& cancel, DcpProgress_t& progress);

private:
    void AskAboutPreprogrammedImage(win::Event_t& cancel);
    // The user data's container files, when it goes along, have the room
    // the new map image leaves checked before the card is erased.
    void SendMapImage(win::Event_t& cancel, DcpProgress_t& progress, std::uint32_t capacity,
                      const AdmFiles_t* userData);
    void SendUserData(win::Event_t& cancel, DcpProgress_t& progress, const AdmFiles_t& files);
    void WriteUserData(DcpMedia_t& card, const dsk::MediaPtr_t& media, DcpProgress_t& progress,
                       const AdmFiles_t& files);
    void Report();

    std::shared_ptr<dio::AccessPointIntf_t> m_accessPoint;
    tui::ProgressDlgIntf_t& m_dialog;
    tui::MessageBoxIntf_t& m_messageBox;
    DcpXferParams_t m_params;
};

// The procedure of the dialog's worker; its job is a DcpXferParams_t.
std::uint32_t DcpXferThreadEntry(thr::UIThreadContext_t& context);

}  // namespace dvx
