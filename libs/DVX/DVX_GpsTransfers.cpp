/*
 * Decides what a GPS transfer may move before data flows, and turns its outcome into messages
 * afterwards. The unit's protocol list narrows the requested kinds, and the map region status then
 * allows or stops a map transfer. A failure is passed in as an exception pointer, sorted by type
 * and replaced by glo::ExitThread_t once the user has been told. The functions keep no state
 * between calls; the message box and the database come from the caller.
 */
#include "DVX_GpsTransfers.h"

#include "DVXMAP_CbxFile.h"
#include "GLO_Exception.h"
#include "IOA_Exception.h"
#include "GLO_String.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOL_Exception.h"
#include "IOU_Exception.h"
#include "SPO_Exception.h"
#include "WIN_Encoding.h"
#include "WIN_HostPath.h"
#include "WIN_MakerTexts.h"
#include "WIN_Utilities.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace dvx {

namespace {

bool Supported(const ioa::Protocols_t& protocols, int kind) {
    switch (kind) {
    case GpsMaps:
        return protocols.SupportsA900();
    case GpsWaypoints:
        return protocols.SupportsA100();
    case GpsProximityWaypoints:
        return protocols.SupportsA400();
    case GpsRoutes:
        return protocols.SupportsRoutes();
    case GpsTracks:
        return protocols.SupportsTracks();
    default:
        return false;
    }
}

}  // namespace

// Walks the kinds in ascending order, so the warning lists them in that order whatever was asked
// first. A requested number outside GpsMaps to GpsTracks is never visited and drops out without a
// message. The result may be empty, which the caller has to handle.
std::set<int> ChooseTransferKinds(const ioa::Protocols_t& protocols, const std::set<int>& requested, bool receiving,
                                  tui::MessageBoxIntf_t& messageBox) {
    std::set<int> chosen;
    std::vector<int> refused;
    for (int kind = GpsMaps; kind <= GpsTracks; ++kind) {
        if (requested.count(kind) == 0) {
            continue;
        }
        if (Supported(protocols, kind)) {
            chosen.insert(kind);
        } else if (!(receiving && kind == GpsProximityWaypoints)) {
            refused.push_back(kind);
        }
    }
    if (!refused.empty()) {
        // Name lines 5734 to 5738 follow the kinds' order.
        std::wstring text = win::ResourceText(5733);
        // The line number counts refusals while the text follows the kind. With routes (3) and
        // tracks (4) refused, the lines are 1 with text 5737 and 2 with text 5738.
        int line = 1;
        for (const int kind : refused) {
            text += std::to_wstring(line++) + win::ResourceText(5734 + static_cast<std::uint32_t>(kind));
        }
        text += win::ResourceString_t(5739, __FILE__, __LINE__)
                    .Format1(win::ApplicationInfo_t::Get().GetProductName(), __FILE__, __LINE__);
        messageBox.Show(text, tui::MbIconExclamation | tui::MbOk, 0);
    }
    return chosen;
}

bool CheckMapRegionStatus(std::uint32_t status, bool receiving, tui::MessageBoxIntf_t& messageBox) {
    switch (status) {
    case 1:
    case 2:
        messageBox.Show(win::ResourceText(5743), tui::MbIconExclamation | tui::MbOk, 0);
        return false;
    case 3:
        messageBox.Show(win::ResourceText(5744), tui::MbIconExclamation | tui::MbOk, 0);
        return false;
    case 4:
        if (receiving) {
            return true;
        }
        // The second button, No, is preselected, so pressing Enter at once keeps the unit's data.
        // Only IdNo declines; every other result lets the send go on.
        return messageBox.Show(ErasePreprogrammedText(), tui::MbYesNo | tui::MbIconExclamation | tui::MbDefButton2,
                               0) != tui::IdNo;
    // Statuses without a case of their own, 0 included, let the transfer proceed without a
    // question.
    default:
        return true;
    }
}

namespace {

// Swallows whatever the message box throws, glo::ExitThread_t included, so that EndFailedTransfer
// still reaches its own closing throw.
void ShowQuietly(tui::MessageBoxIntf_t& messageBox, const std::wstring& text) {
    try {
        messageBox.Show(text, tui::MbIconExclamation | tui::MbOk, 0);
    } catch (...) {
    }
}

// The kind a download's command fetches, as the messages name it.
std::wstring RecordsWord(std::uint16_t command) {
    switch (command) {
    case iod::command::Routes: return win::ResourceText(5768);
    case iod::command::Tracks: return win::ResourceText(5769);
    default: return win::ResourceText(5767);
    }
}

// The name arrives as raw bytes and is widened with the user's ANSI code page. A kind other than 0
// to 2 gets a text without the name.
std::wstring InvalidRecordText(const iod::InvalidUserData_t& invalid) {
    const std::wstring name = glo::StringToWide(invalid.GetRawName(), win::UserAnsiCodePage());
    switch (invalid.GetKind()) {
    case 0:
        return win::ResourceString_t(8427, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__);
    case 1:
        return win::ResourceString_t(8428, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__);
    case 2:
        return win::ResourceString_t(8429, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__);
    default:
        return win::ResourceText(8430);
    }
}

}  // namespace

// The pointer must hold an exception, as rethrowing a null one is undefined. Handlers are tried
// from top to bottom, so a type derived from glo::CommunicationsError_t needs its handler above
// that one to keep its own message. A type that matches no handler leaves the function unchanged.
void EndFailedTransfer(std::exception_ptr failure, tui::MessageBoxIntf_t& messageBox) {
    try {
        std::rethrow_exception(failure);
    } catch (const iol::Abort_t& abort) {
        if (abort.GetReason() == iol::Abort_t::UnitAborted) {
            ShowQuietly(messageBox, win::ResourceText(5788));
        } else if (abort.GetReason() == iol::Abort_t::UnitRefused) {
            // Any other reason shows nothing and falls through to the closing throw.
            ShowQuietly(messageBox, win::ResourceText(5789));
        }
    } catch (const ioa::UnannouncedRecord_t& extra) {
        ShowQuietly(messageBox, win::ResourceString_t(8471, __FILE__, __LINE__)
                                    .Format1(RecordsWord(extra.GetCommand()), __FILE__, __LINE__));
    } catch (const spo::PortRefused_t& refused) {
        // Told as what it is: the unit may be fine, the port is another's
        // or no port.
        ShowQuietly(messageBox, refused.GetMessage());
    } catch (const iou::UnitInUse_t& inUse) {
        // So is a USB unit another program has open.
        ShowQuietly(messageBox, inUse.GetMessage());
    } catch (const glo::CommunicationsError_t&) {
        ShowQuietly(messageBox, win::ResourceText(5793));
    } catch (const iod::SendLimitExceeded_t& limit) {
        ShowQuietly(messageBox, limit.GetUserMessage());
    } catch (const iod::WaypointLocked_t& locked) {
        // Routes whose links tie their points end at a locked waypoint, and
        // the failed transfer hands nothing over.
        const std::wstring name = glo::StringToWide(locked.GetRawName(), win::UserAnsiCodePage());
        ShowQuietly(messageBox, win::ResourceString_t(8474, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__));
    } catch (const iod::InvalidUserData_t& invalid) {
        // Unlike ShowQuietly, this lets two exception types through. Building the text lies inside
        // the try as well, so other failures there are dropped too.
        try {
            messageBox.Show(InvalidRecordText(invalid), tui::MbIconExclamation | tui::MbOk, 0);
        } catch (const glo::ExitThread_t&) {
            throw;
        } catch (const glo::Assert_t&) {
            throw;
        } catch (...) {
        }
    }
    throw glo::ExitThread_t();
}

std::uint32_t MapImageFileSize(const std::wstring& path) {
    std::error_code error;
    // The error_code overload reports a missing file through error instead of throwing. The size
    // it returns then is the largest value of its type, so error has to be tested before the
    // limit.
    const std::uintmax_t size = std::filesystem::file_size(win::HostPath(path), error);
    if (error) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    // 4294967295 bytes still pass; one more would wrap to 0 in the cast below.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"map set image of " + std::to_wstring(size) + L" bytes");
    }
    return static_cast<std::uint32_t>(size);
}

// Proximity waypoints have no entry in the table, so they add no name and do not affect which
// message is picked.
std::wstring NoDataText(const std::set<int>& chosen) {
    // The kinds' names, 5766 to 5769, in the kinds' order.
    constexpr std::pair<int, std::uint32_t> Names[] = {
        {GpsMaps, 5766}, {GpsWaypoints, 5767}, {GpsRoutes, 5768}, {GpsTracks, 5769}};
    std::vector<std::wstring> names;
    for (const auto& [kind, text] : Names) {
        if (chosen.count(kind) != 0) {
            names.push_back(win::ResourceText(text));
        }
    }
    if (names.empty()) {
        return win::ResourceText(5770);
    }
    // The message is picked by the number of names, 1 to 4 giving 5762 to 5765. Maps and tracks
    // make two names, hence 5763 with both filled in. The empty case has to return earlier, or
    // 5761 would be used.
    return glo::Format(win::ResourceText(5761 + static_cast<std::uint32_t>(names.size())), names, __FILE__, __LINE__);
}

bool ReadUnitMapList(const std::wstring& path, wdb::Database_t& database, tui::MessageBoxIntf_t& messageBox) {
    bool damaged = false;
    // The database may already hold maps, so the count before reading is the baseline. With 3 maps
    // before, a damaged list that leaves 3 shows 8476, and one that leaves 5 shows 8473.
    const std::size_t before = database.GetMaps().size();
    if (!ReadCbxFile(path, database, &damaged)) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    if (damaged) {
        const bool none = database.GetMaps().size() == before;
        messageBox.Show(win::ResourceText(none ? 8476 : 8473), tui::MbIconExclamation | tui::MbOk, 0);
    }
    return damaged;
}

void TellLockedWaypoints(std::uint32_t count, tui::MessageBoxIntf_t& messageBox) {
    if (count != 0) {
        const win::ResourceString_t text(8472, __FILE__, __LINE__);
        messageBox.Show(text.Format1(std::to_wstring(count), __FILE__, __LINE__), tui::MbIconExclamation | tui::MbOk,
                        0);
    }
}

std::wstring ErasePreprogrammedText() {
    return win::ResourceString_t(5742, __FILE__, __LINE__).Format1(win::maker::WebAddress, __FILE__, __LINE__);
}

}  // namespace dvx
