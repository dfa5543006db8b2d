// Two transfers on one device, a seeded campaign. Each run makes one device
// of a kind drawn from its seed - the aviation card programmer with a NOR
// card or a 128 MB NAND card, the data card programmer with a NAND data
// card (each through the simulator backend, and, under umockdev's preload
// library, through the real libusb backend as well: HOLD_LibusbWorld.h), a
// removable drive, a USB GPS unit, a mass-storage unit seen as a folder, a
// phone, the Windows Mobile handheld, a Palm handheld's install queue -
// puts a first content on it, and then starts two processes that each run
// one operation of the program on that device, the second begun a random
// time after the first; as root, one of them runs as the user nobody where
// the seed says so (the device's folders are open to both). The operations
// are all a user can start: on a programmer the card image write, a region
// send, the serial number query and the TAWS checks; the data card's sends
// and receives of user data; drive, unit, phone and handheld sends with and
// without a map set, and receives; the GPS unit's waypoint sends and
// receives; map set sends to the Palm. Each side's data is its own (names,
// bytes). The judge reads the device back with readers of its own - the
// reference reader of NAND cards (tests/tools/nand_card.py), the simulators'
// stores, the device's files, the map set reader of the tests, a Palm
// database reader of its own, a last receive - and orders the two sides by
// their requests as the device saw them (a simulated programmer's and the
// USB unit's hooks, the libusb bridge's, and for the devices that are
// folders the file system's own record of each process's accesses,
// fanotify), never by when each side was told. It holds the run to this:
//   - the requests of two sides that both went ahead never interleave, and
//     a side told done through a dialog was told so before the other's
//     first request;
//   - a side told done holds its data whole on the device, unless the other
//     side went ahead after it: then that one's is there whole; what a write
//     told done changed is nothing but its own;
//   - a side that was refused was told that the device is in use, while the
//     other side ran, and nothing of its data is on the device;
//   - a read told done brought one whole content the device held: the first
//     one or one that a write told done left, never a mix;
//   - a query told done gave the card's serial number;
//   - nothing else: no other failure (but for the one an operation gives on
//     a card of another kind, the NOR card's TAWS check and the NAND card's
//     image write), no fatal-error report, no hang.
// A kind whose requests cannot be seen here (a folder without fanotify, the
// libusb backend without umockdev) is skipped and counted as such.
//
//   device_hold_campaign [--first SEED] [--count N] [--jobs N] [--verbose]
//   device_hold_campaign --seed SEED [--verbose]      one run again
//
// Seed s takes kind s modulo the number of kinds, so any run of that many
// seeds in a row takes every kind. Exit status 0 when every run held; 1
// after naming each seed that did not, with the command that replays it; 2
// for a wrong argument.
#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "BIN_MemStream.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_Driver.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_DcpXferThread.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_Drives.h"
#include "DVX_FileTransfer.h"
#include "DVX_MSTORXferThread.h"
#include "DVX_PalmXferThread.h"
#include "DVX_GpsTransfers.h"
#include "DVXMAP_InstalledFamily.h"
#include "DVX_RemovableMedia.h"
#include "DVX_RemovableMediaXferThread.h"
#include "DVX_StorageSamples.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_UsbGps.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileLocation.h"
#include "ERR_FatalDialogRef.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Units.h"
#include "GPSSIM_UsbFile.h"
#include "HOLD_LibusbWorld.h"
#include "IOD_Waypoint.h"
#include "PDASIM_PalmDesktop.h"
#include "PDASIM_Phones.h"
#include "PDASIM_PocketPcSetup.h"
#include "PLM_Libraries.h"
#include "THR_CancelRequested.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "TEST_Users.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "pc/DVX_PalmXferDialog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;
using Names_t = std::set<std::string>;

constexpr wchar_t kAviationPath[] = L"\\\\.\\vrlx1300-0";
constexpr char kAviationName[] = "vrlx1300-0";
constexpr wchar_t kDataCardPath[] = L"\\\\.\\vrlx1200-0";
constexpr char kDataCardName[] = "vrlx1200-0";
constexpr wchar_t kUnitPath[] = L"\\\\.\\unit";
// The 128 MB NAND card: its layout as the reader is told it, its regions
// (base map, obstacles, airports; the terrain's room is left out, its erase
// alone takes seconds) and their offsets.
constexpr char kNandLayout[] = "--page 512 --spare 16 --block 16384 --table-offset 512 --table-length 512";
constexpr char kNandOffsets[] = "1024,0xa00000,0x1200000,0x1e00000,502";
constexpr std::uint32_t kRegions[] = {3, 39, 40};
constexpr std::uint32_t kRegionOffsets[] = {1024, 0xa00000, 0x1200000};
// Sides run this long at most; a run beyond it has hung.
constexpr int kSideLimitSeconds = 240;

const std::wstring kDataCardInUse =
    L"The card programmer is in use by another transfer. Please wait until that transfer has finished, then try "
    L"again.";
const std::wstring kDriveInUse =
    L"The drive E: is in use by another transfer. Please wait until that transfer has finished, then try again.";
const std::wstring kUnitInUse = L"The GPS unit is in use by another program.";
const std::wstring kQueueInUse =
    L"The install queue of the handheld Ann is in use by another transfer. Please wait until that transfer has "
    L"finished, then try again.";
// A mass-storage device in use, by the name the user sees it by.
std::wstring MassStorageInUse(const std::wstring& name) {
    return name + L" is in use by another transfer. Please wait until that transfer has finished, then try again.";
}

enum class Kind_t { NorCard, NandCard, DataCard, Drive, Unit, MassUnit, Phone, Handheld, Palm };

// The kinds a seed draws from: each of them through the simulator, then the
// programmers through the libusb backend.
constexpr Kind_t kKinds[] = {Kind_t::NorCard,  Kind_t::NandCard, Kind_t::DataCard, Kind_t::Drive,   Kind_t::Unit,
                             Kind_t::MassUnit, Kind_t::Phone,    Kind_t::Handheld, Kind_t::Palm,    Kind_t::NorCard,
                             Kind_t::NandCard, Kind_t::DataCard};
constexpr std::size_t kSimulatedKinds = 9;

enum class Op_t {
    ImageWrite,
    RegionSend,
    SerialQuery,
    TawsCheck,
    TawsDatabases,
    DataSend,
    DataReceive,
    DriveSend,
    DriveMapsAndData,
    DriveMaps,
    DriveReceive,
    DriveReceiveAll,
    UnitSend,
    UnitReceive,
    MsSend,
    MsMapsAndData,
    MsReceive,
    PalmMaps,
};

const char* Name(Kind_t kind) {
    switch (kind) {
    case Kind_t::NorCard: return "aviation programmer, NOR card";
    case Kind_t::NandCard: return "aviation programmer, 128 MB NAND card";
    case Kind_t::DataCard: return "data card programmer";
    case Kind_t::Drive: return "removable drive";
    case Kind_t::Unit: return "USB GPS unit";
    case Kind_t::MassUnit: return "mass-storage unit";
    case Kind_t::Phone: return "phone";
    case Kind_t::Handheld: return "Windows Mobile handheld";
    case Kind_t::Palm: return "Palm handheld";
    }
    return "?";
}

const char* Name(Op_t op) {
    switch (op) {
    case Op_t::ImageWrite: return "card image write";
    case Op_t::RegionSend: return "region send";
    case Op_t::SerialQuery: return "serial number";
    case Op_t::TawsCheck: return "TAWS check";
    case Op_t::TawsDatabases: return "TAWS databases";
    case Op_t::DataSend: return "user data send";
    case Op_t::DataReceive: return "user data receive";
    case Op_t::DriveSend: return "user data send";
    case Op_t::DriveMapsAndData: return "map set and user data send";
    case Op_t::DriveMaps: return "map set send";
    case Op_t::DriveReceive: return "user data receive";
    case Op_t::DriveReceiveAll: return "map set and user data receive";
    case Op_t::UnitSend: return "waypoint send";
    case Op_t::UnitReceive: return "waypoint receive";
    case Op_t::MsSend: return "user data send";
    case Op_t::MsMapsAndData: return "map set and user data send";
    case Op_t::MsReceive: return "map set and user data receive";
    case Op_t::PalmMaps: return "map set send";
    }
    return "?";
}

bool Writes(Op_t op) {
    return op == Op_t::ImageWrite || op == Op_t::RegionSend || op == Op_t::DataSend || op == Op_t::DriveSend ||
           op == Op_t::DriveMapsAndData || op == Op_t::DriveMaps || op == Op_t::UnitSend || op == Op_t::MsSend ||
           op == Op_t::MsMapsAndData || op == Op_t::PalmMaps;
}

bool SendsWaypoints(Op_t op) {
    return op == Op_t::DataSend || op == Op_t::DriveSend || op == Op_t::DriveMapsAndData || op == Op_t::UnitSend ||
           op == Op_t::MsSend || op == Op_t::MsMapsAndData;
}

bool SendsMaps(Op_t op) {
    return op == Op_t::DriveMapsAndData || op == Op_t::DriveMaps || op == Op_t::MsMapsAndData ||
           op == Op_t::PalmMaps;
}

bool Reads(Op_t op) {
    return op == Op_t::DataReceive || op == Op_t::DriveReceive || op == Op_t::DriveReceiveAll ||
           op == Op_t::UnitReceive || op == Op_t::MsReceive;
}

// The devices that are folders of files, whose accesses the file system
// tells (fanotify); the others' requests reach a simulator that tells them.
bool IsFolderDevice(Kind_t kind) {
    return kind == Kind_t::Drive || kind == Kind_t::MassUnit || kind == Kind_t::Phone || kind == Kind_t::Handheld ||
           kind == Kind_t::Palm;
}

// One side of a run.
struct Side_t {
    Op_t op = Op_t::SerialQuery;
    char tag = 'A';
    std::uint32_t region = 0;
    std::size_t size = 0;   // bytes of an image or a region, waypoints of user data
    unsigned map = 1;       // the map of a map set send
    int offset = 0;         // milliseconds after the start
    bool nobody = false;    // runs as the user nobody
};

// Everything a run does, drawn from its seed.
struct Plan_t {
    std::uint64_t seed = 0;
    Kind_t kind = Kind_t::NorCard;
    // A programmer reached through the libusb backend.
    bool libusb = false;
    Side_t sides[2];
    std::size_t initialSize = 0;

    std::string Describe() const {
        std::ostringstream text;
        text << Name(kind) << (libusb ? " on libusb" : "") << ":";
        for (const Side_t& side : sides) {
            text << " " << side.tag << " " << Name(side.op);
            if (side.op == Op_t::RegionSend) {
                text << " of region " << side.region;
            }
            if (SendsMaps(side.op)) {
                text << " (map " << side.map << ")";
            }
            if (Writes(side.op)) {
                text << " of " << side.size;
            }
            text << " at " << side.offset << " ms" << (side.nobody ? " as nobody" : "") << ";";
        }
        return text.str();
    }
};

Plan_t PlanOf(std::uint64_t seed) {
    std::mt19937_64 draw(seed * 0x9E3779B97F4A7C15ull + 7);
    const auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(draw() % n); };
    Plan_t plan;
    plan.seed = seed;
    plan.kind = kKinds[seed % std::size(kKinds)];
    plan.libusb = seed % std::size(kKinds) >= kSimulatedKinds;
    uid_t uid = 0;
    gid_t gid = 0;
    const bool twoUsers = ::geteuid() == 0 && testsupport::NobodyIds(uid, gid);
    std::vector<Op_t> ops;
    switch (plan.kind) {
    case Kind_t::NorCard:
        ops = {Op_t::ImageWrite, Op_t::ImageWrite, Op_t::SerialQuery, Op_t::TawsCheck};
        plan.initialSize = 40000;
        break;
    case Kind_t::NandCard:
        ops = {Op_t::RegionSend,    Op_t::RegionSend, Op_t::RegionSend,   Op_t::SerialQuery,
               Op_t::TawsDatabases, Op_t::TawsCheck,  Op_t::ImageWrite};
        plan.initialSize = 20000;
        break;
    case Kind_t::DataCard:
        ops = {Op_t::DataSend, Op_t::DataSend, Op_t::DataReceive};
        plan.initialSize = 30;
        break;
    case Kind_t::Drive:
        ops = {Op_t::DriveSend,    Op_t::DriveMapsAndData, Op_t::DriveMapsAndData,
               Op_t::DriveMaps,    Op_t::DriveReceive,     Op_t::DriveReceiveAll};
        plan.initialSize = 30;
        break;
    case Kind_t::Unit:
        ops = {Op_t::UnitSend, Op_t::UnitSend, Op_t::UnitReceive};
        plan.initialSize = 20;
        break;
    case Kind_t::MassUnit:
    case Kind_t::Phone:
    case Kind_t::Handheld:
        ops = {Op_t::MsSend, Op_t::MsMapsAndData, Op_t::MsMapsAndData, Op_t::MsReceive};
        plan.initialSize = 30;
        break;
    case Kind_t::Palm:
        ops = {Op_t::PalmMaps};
        break;
    }
    for (int i = 0; i < 2; ++i) {
        Side_t& side = plan.sides[i];
        side.tag = i == 0 ? 'A' : 'B';
        side.op = ops[pick(ops.size())];
        side.region = kRegions[pick(3)];
        side.map = 1 + static_cast<unsigned>(pick(2));
        switch (plan.kind) {
        case Kind_t::NorCard: side.size = 20000 + pick(400000); break;
        case Kind_t::NandCard: side.size = 1 + pick(120000); break;
        case Kind_t::Unit: side.size = 1 + pick(150); break;
        default: side.size = 1 + pick(999); break;
        }
        side.offset = static_cast<int>(pick(i == 0 ? 50 : 600));
        side.nobody = i == 1 && twoUsers && pick(2) == 0;
    }
    return plan;
}

// ------------------------------------------------------------- the data

std::string WaypointName(char tag, std::size_t index) {
    char name[8];
    std::snprintf(name, sizeof name, "%c%c%c%03zu", tag, tag, tag, index % 1000);
    return name;
}

Names_t SetOf(char tag, std::size_t count) {
    Names_t names;
    for (std::size_t i = 0; i < count; ++i) {
        names.insert(WaypointName(tag, i));
    }
    return names;
}

std::shared_ptr<wdb::Database_t> DatabaseOf(char tag, std::size_t count, unsigned map = 0) {
    auto database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    for (std::size_t i = 0; i < count; ++i) {
        wdb::Waypoint_t record = iod::DefaultWaypointRecord();
        const auto at = static_cast<std::int32_t>(0x100000 + i * 0x1000 + (tag - 'A') * 0x100);
        record.SetPosition(geo::Position_t(at, -at));
        const std::string name = WaypointName(tag, i);
        database->InsertWaypoint(wdb::WaypointId_t(std::wstring(name.begin(), name.end())), record);
    }
    if (map == 1) {
        database->InsertMap(wdb::Map_t(1, L"One", dvxmaptest::kProduct, L"Coast Charts", L""));
    } else if (map == 2) {
        database->InsertMap(wdb::Map_t(2, L"Two", dvxmaptest::kProduct, L"Coast Charts", L""));
    }
    return database;
}

// The waypoints' names, and "#1" and "#2" for maps 1 and 2.
Names_t NamesOf(const wdb::Database_t& database) {
    Names_t names;
    for (const auto& [id, record] : database.GetWaypoints()) {
        names.insert(glo::WideToNarrow(id.GetName(), glo::Utf8CodePage));
    }
    for (const auto& map : database.GetMaps()) {
        names.insert(map.GetName() == L"One" ? "#1" : map.GetName() == L"Two" ? "#2" : "#?");
    }
    return names;
}

Bytes_t Pattern(std::size_t size, char tag) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + static_cast<unsigned>(tag) * 7 + i / 253) | 0x10);
    }
    return bytes;
}

Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes_t& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Holds(const Bytes_t& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Whether the bytes hold a name, as 8-bit or as UTF-16 text.
bool HoldsName(const Bytes_t& bytes, const std::string& name) {
    std::string wide;
    for (const char c : name) {
        wide += c;
        wide += '\0';
    }
    return Holds(bytes, name) || Holds(bytes, wide);
}

int Shell(const std::string& command, bool verbose) {
    const int status = std::system((command + (verbose ? "" : " >/dev/null 2>&1")).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every folder below the root open to every user, every file readable and
// writable by all: the device's own, for both sides. The devices' hold files
// keep the modes the program gave them.
void OpenToAll(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".lock") {
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
        }
    }
}

// ------------------------------------------------------- the dialogs' side

long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The dialog that notes when the worker ended the transfer: its completion
// shown, or the dialog closed after a report - after the transfer's last
// request, before the worker's own end.
class TimedDialog_t : public tui::test::RecordingProgressDlg_t {
public:
    void ShowComplete() override {
        Ended();
        if (shown == 0) {
            shown = Now();
        }
        tui::test::RecordingProgressDlg_t::ShowComplete();
    }
    void Close() override {
        Ended();
        tui::test::RecordingProgressDlg_t::Close();
    }
    long long ended = 0;
    // When the completion showed (0: it never did).
    long long shown = 0;

private:
    void Ended() {
        if (ended == 0) {
            ended = Now();
        }
    }
};

// The dialog, message box and fatal-error dialog a transfer worker talks to,
// recorded, and the loop that serves the worker's calls.
struct Dialogs_t {
    Dialogs_t() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }

    void Run(thr::UIThread_t::Procedure_t entry, std::shared_ptr<void> params) {
        thr::UIThread_t worker(entry, loop.GetWindow(), dio::CallMessage, std::move(params));
        loop.RunUntil(worker.GetHandle());
    }
    bool Completed() const {
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), L"ShowComplete") != calls.end();
    }
    std::vector<std::wstring> Told() const {
        std::vector<std::wstring> texts;
        for (const auto& asked : box.GetAsked()) {
            texts.push_back(asked.text);
        }
        for (const auto& report : reports->Get()) {
            texts.push_back(L"fatal error report: " + report.message);
        }
        return texts;
    }

    // When the transfer ended, as near as the worker tells.
    long long Ended() const { return dialog.ended != 0 ? dialog.ended : Now(); }

    TimedDialog_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
};

// ------------------------------------------------------------ one side

// What a side was told.
struct Outcome_t {
    enum Told_t { Done, InUse, Explained, Other } told = Other;
    std::string text;
    long long start = 0;  // nanoseconds, steady clock
    long long end = 0;
    // When its first and its last request reached a simulated programmer
    // (0: none did).
    long long firstRequest = 0;
    long long lastRequest = 0;
    // When a dialog showed it the completion (0: none did).
    long long shown = 0;
    Names_t names;        // what a read brought
    std::uint32_t serial = 0;
};

std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

// The outcome of a transfer whose user was told by message boxes: done
// without a word (and completed where a dialog ran), in use when the one
// word is the device's in-use text, else what it was told.
Outcome_t Judged(const std::vector<std::wstring>& told, bool completed, const std::wstring& inUse) {
    Outcome_t outcome;
    if (told.empty() && completed) {
        outcome.told = Outcome_t::Done;
    } else if (told.size() == 1 && told[0] == inUse) {
        outcome.told = Outcome_t::InUse;
    }
    for (const std::wstring& text : told) {
        outcome.text += Narrow(text) + " | ";
    }
    if (told.empty() && !completed) {
        outcome.text = "ended without a word and without completing";
    }
    return outcome;
}

// The programmer where the simulator and where libusb finds it.
std::wstring ProgrammerPath(const Plan_t& plan) {
    if (plan.libusb) {
        return holdtest::LibusbWorld_t::Path;
    }
    return plan.kind == Kind_t::DataCard ? kDataCardPath : kAviationPath;
}

// Where a mass-storage kind keeps its files, the description among them.
fs::path MassStorageFiles(Kind_t kind, const fs::path& base) {
    switch (kind) {
    case Kind_t::Phone: return pdasim::PhoneCard(L"P1");
    case Kind_t::Handheld: return base / "pda" / "pocketpc" / "files";
    default: return base / "unit";
    }
}

// The transfer of a mass-storage kind, as its device kind makes one for a
// run of its dialog; the handheld's map set goes to main memory.
std::shared_ptr<dvx::MSTORTransferIntf_t> MassStorageTransfer(Kind_t kind, const fs::path& base) {
    switch (kind) {
    case Kind_t::Phone: return std::make_shared<dvx::SymbianTransfer_t>(L"P1");
    case Kind_t::Handheld:
        return std::shared_ptr<dvx::MSTORTransferIntf_t>(dvx::MakeWMDTransfer(
            glo::Optional_t<dvx::WindowsMobileLocation_t>(dvx::WindowsMobileLocation_t(
                L"/Vorlix/gmapsupp.img", L"Main Memory", glo::Optional_t<std::uint64_t>(200000000), 0)),
            L"Pocket Roamer"));
    default: return std::make_shared<dvx::MSDTransfer_t>(win::WidePath(base / "unit"), L"Trail Stick");
    }
}

class Side_r {
public:
    // What the side sends is made here, before its time starts.
    Side_r(const Plan_t& plan, const Side_t& side, const fs::path& base)
        : m_plan(plan),
          m_side(side),
          m_base(base),
          m_bytes(Pattern(side.op == Op_t::RegionSend ? side.size : 0, side.tag)),
          m_data(DatabaseOf(side.tag, SendsWaypoints(side.op) ? side.size : 0, SendsMaps(side.op) ? side.map : 0)) {
        // A unit, phone or handheld is found first too: the device search
        // reads its description off it, long before any transfer.
        if (plan.kind == Kind_t::MassUnit || plan.kind == Kind_t::Phone || plan.kind == Kind_t::Handheld) {
            m_inUse = MassStorageInUse(MassStorageTransfer(plan.kind, base)->GetBasePath());
            m_description.reset(
                dvx::VorlixDeviceFileFactory_t()
                    .Create(win::WidePath(MassStorageFiles(plan.kind, base) / "Vorlix" / "VorlixDevice.xml"))
                    .Release());
        }
        // The unit is found first, as the device search finds it before any
        // transfer: opening it asks for its name and protocols, once the
        // other side's search lets it.
        for (int attempt = 0; plan.kind == Kind_t::Unit && !m_unit; ++attempt) {
            try {
                m_unit = std::make_unique<dvx::UsbGps_t>(kUnitPath, dvx::CapabilitiesFinderList_t::Get());
            } catch (const glo::Exception_t& error) {
                if (attempt == 200 || error.GetMessage() != kUnitInUse) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    Outcome_t Run() {
        switch (m_plan.kind) {
        case Kind_t::NorCard:
        case Kind_t::NandCard: return Aviation();
        case Kind_t::DataCard: return DataCard();
        case Kind_t::Drive: return Drive();
        case Kind_t::MassUnit:
        case Kind_t::Phone:
        case Kind_t::Handheld: return MassStorage();
        case Kind_t::Palm: return Palm();
        case Kind_t::Unit: return Unit();
        }
        return {};
    }

private:
    Outcome_t Aviation() {
        win::Event_t abort(true, false);
        avn::AvtnDcp_t target(ProgrammerPath(m_plan), abort);
        target.SetVerifyPause(0);
        Outcome_t outcome;
        try {
            switch (m_side.op) {
            case Op_t::ImageWrite: {
                const fs::path image = m_base / ("image-" + std::string(1, m_side.tag) + ".img");
                thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
                win::Event_t event(true, false);
                target.WriteCardImage(image.wstring(), event, progress);
                break;
            }
            case Op_t::RegionSend: {
                const Bytes_t& data = m_bytes;
                bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
                thr::PhasedProgress_t<ioa::Phase_t> progress(0, ioa::Phase_t{});
                target.Transfer(in, m_side.region, static_cast<std::uint32_t>(data.size()), progress);
                break;
            }
            case Op_t::SerialQuery: outcome.serial = target.GetUnitId(); break;
            case Op_t::TawsCheck: target.CheckTawsSupport(); break;
            case Op_t::TawsDatabases: target.GetTawsDatabases(); break;
            default: break;
            }
            outcome.told = Outcome_t::Done;
            outcome.end = Now();
        } catch (const avn::AvtnDeviceError_t& error) {
            outcome.end = Now();
            const std::wstring& text = error.GetMessage();
            outcome.text = Narrow(text);
            if (text == avn::DcpInUseText) {
                outcome.told = Outcome_t::InUse;
            } else if ((m_side.op == Op_t::ImageWrite && text == avn::DcpWrongCardText &&
                        m_plan.kind == Kind_t::NandCard) ||
                       ((m_side.op == Op_t::TawsCheck || m_side.op == Op_t::TawsDatabases) &&
                        text == avn::DcpNoTawsText && m_plan.kind == Kind_t::NorCard)) {
                outcome.told = Outcome_t::Explained;
            }
        }
        return outcome;
    }

    Outcome_t DataCard() {
        Dialogs_t dialogs;
        auto params = std::make_shared<dvx::DcpXferParams_t>();
        params->devicePath = ProgrammerPath(m_plan);
        params->database = m_data;
        params->direction = m_side.op == Op_t::DataSend ? 0 : 1;
        params->kinds = {1, 3, 4};
        dialogs.Run(&dvx::DcpXferThreadEntry, params);
        Outcome_t outcome = Judged(dialogs.Told(), dialogs.Completed(), kDataCardInUse);
        outcome.end = dialogs.Ended();
        outcome.shown = dialogs.dialog.shown;
        outcome.names = NamesOf(*params->database);
        return outcome;
    }

    Outcome_t Drive() {
        const dvx::test::StopWhen_t never = dvx::test::NeverStop();
        if (m_side.op == Op_t::DriveSend || m_side.op == Op_t::DriveReceive) {
            dvx::RemovableMedia_t drive(L'E', L"Card");
            tui::test::RecordingMessageBox_t box;
            dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
            wdb::Database_t received(L"WPT", 10);
            try {
                if (m_side.op == Op_t::DriveSend) {
                    drive.Send(*m_data, {1, 3, 4}, never, progress, box);
                } else {
                    drive.Receive(received, {1, 3, 4}, never, progress, box);
                }
            } catch (const glo::ExitThread_t&) {
            }
            const long long end = Now();
            std::vector<std::wstring> told;
            for (const auto& asked : box.GetAsked()) {
                told.push_back(asked.text);
            }
            Outcome_t outcome = Judged(told, progress.GetPhase() == ioa::Phase_t::Complete, kDriveInUse);
            outcome.end = end;
            outcome.names = NamesOf(received);
            return outcome;
        }
        Dialogs_t dialogs;
        auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
        const bool receive = m_side.op == Op_t::DriveReceiveAll;
        const bool data = m_side.op == Op_t::DriveMapsAndData || receive;
        params->database = m_data;
        params->direction = receive ? 1 : 0;
        params->kinds = data ? dvx::DataTypes_t{0, 1} : dvx::DataTypes_t{0};
        params->driveLetter = L'E';
        dialogs.Run(&dvx::RemovableMediaXferThreadEntry, params);
        Outcome_t outcome = Judged(dialogs.Told(), dialogs.Completed(), kDriveInUse);
        outcome.end = dialogs.Ended();
        outcome.shown = dialogs.dialog.shown;
        if (receive) {
            outcome.names = NamesOf(*params->database);
        }
        return outcome;
    }

    Outcome_t Unit() {
        tui::test::RecordingMessageBox_t box;
        std::vector<std::wstring> told;
        Outcome_t outcome;
        wdb::Database_t received(L"WPT", 10);
        bool completed = false;
        long long end = 0;
        try {
            dvx::UsbGps_t& unit = *m_unit;
            win::Event_t abort(true, false);
            const thr::AbortSignaledFunctor_t never(abort.GetHandle());
            dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
            try {
                if (m_side.op == Op_t::UnitSend) {
                    unit.Send(*m_data, {dvx::GpsWaypoints}, never, progress, box);
                } else {
                    unit.Receive(received, {dvx::GpsWaypoints}, never, progress, box);
                }
            } catch (const glo::ExitThread_t&) {
            }
            end = Now();
            completed = progress.GetPhase() == ioa::Phase_t::Complete;
        } catch (const glo::Exception_t& error) {
            told.push_back(error.GetMessage());
        }
        for (const auto& asked : box.GetAsked()) {
            told.push_back(asked.text);
        }
        outcome = Judged(told, completed, kUnitInUse);
        outcome.end = end != 0 ? end : Now();
        outcome.names = NamesOf(received);
        return outcome;
    }

    // The mass-storage worker over the kind's transfer and the description
    // on the device: user data alone, or a map set with it, or both back.
    Outcome_t MassStorage() {
        Dialogs_t dialogs;
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        const bool receive = m_side.op == Op_t::MsReceive;
        params->database = receive ? std::make_shared<wdb::Database_t>(L"WPT", 10) : m_data;
        params->direction = receive ? 1 : 0;
        params->kinds = m_side.op == Op_t::MsSend ? dvx::DataTypes_t{1} : dvx::DataTypes_t{0, 1};
        params->transfer = MassStorageTransfer(m_plan.kind, m_base);
        params->description = m_description;
        dialogs.Run(&dvx::MSTORXferThreadEntry, params);
        Outcome_t outcome = Judged(dialogs.Told(), dialogs.Completed(), m_inUse);
        outcome.end = dialogs.Ended();
        outcome.shown = dialogs.dialog.shown;
        if (receive) {
            outcome.names = NamesOf(*params->database);
        }
        return outcome;
    }

    // The Palm worker: the side's map set into Ann's install queue, for
    // main memory.
    Outcome_t Palm() {
        // The run's desktop, in place of the one the program found at its
        // start.
        pdasim::PalmDesktop_t desktop(m_base / "pda" / "palm");
        plm::DesktopIntf_t* const before = plm::GetDesktop();
        plm::SetDesktop(&desktop);
        struct Restore_t {
            plm::DesktopIntf_t* desktop;
            ~Restore_t() { plm::SetDesktop(desktop); }
        } restore{before};
        const plm::Libraries_t libraries;
        Dialogs_t dialogs;
        const fs::path image = m_base / "tmp" / ("palm-image-" + std::string(1, m_side.tag));
        auto job = std::make_shared<dvx::PalmXferJob_t>();
        job->database = m_data;
        job->codes = {0};
        job->tempPath = win::WidePath(image);
        job->userName = L"Ann";
        job->location = win::ResourceText(8116);
        dialogs.Run(&dvx::PalmXferThread_t::Entry, job);
        Outcome_t outcome = Judged(dialogs.Told(), dialogs.Completed(), kQueueInUse);
        outcome.end = dialogs.Ended();
        outcome.shown = dialogs.dialog.shown;
        return outcome;
    }

    const Plan_t& m_plan;
    const Side_t& m_side;
    fs::path m_base;
    const Bytes_t m_bytes;
    const std::shared_ptr<wdb::Database_t> m_data;
    // The unit as the device search found it.
    std::unique_ptr<dvx::UsbGps_t> m_unit;
    // What a mass-storage device in use is told as, and its description as
    // the device search read it.
    std::wstring m_inUse;
    std::shared_ptr<dvx::VorlixDeviceFileIntf_t> m_description;
};

std::string Encode(const Outcome_t& outcome) {
    std::ostringstream text;
    text << static_cast<int>(outcome.told) << "\n" << outcome.start << "\n" << outcome.end << "\n"
         << outcome.firstRequest << "\n" << outcome.lastRequest << "\n" << outcome.shown << "\n" << outcome.serial << "\n"
         << outcome.names.size() << "\n";
    for (const std::string& name : outcome.names) {
        text << name << "\n";
    }
    std::string line = outcome.text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    text << line << "\n";
    return text.str();
}

std::optional<Outcome_t> Decode(const std::string& bytes) {
    std::istringstream in(bytes);
    Outcome_t outcome;
    int told = 0;
    std::size_t count = 0;
    if (!(in >> told >> outcome.start >> outcome.end >> outcome.firstRequest >> outcome.lastRequest >>
          outcome.shown >> outcome.serial >> count)) {
        return std::nullopt;
    }
    outcome.told = static_cast<Outcome_t::Told_t>(told);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        outcome.names.insert(name);
    }
    in.ignore(1);
    std::getline(in, outcome.text);
    return outcome;
}

// ------------------------------------------------ the device's own record

// What the file system tells of each process's accesses to the files of a
// device that is a folder (fanotify, which needs root): the first and the
// last access of each process, in the order the file system saw them (read
// times, kept strictly rising in that order).
class FolderWatch_t {
public:
    struct Seen_t {
        long long first = 0;
        long long last = 0;
    };

    FolderWatch_t() = default;
    FolderWatch_t(const FolderWatch_t&) = delete;
    FolderWatch_t& operator=(const FolderWatch_t&) = delete;
    ~FolderWatch_t() { Stop(); }

    // Whether this process may watch at all.
    static bool IsAvailable() {
        const int fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_UNLIMITED_QUEUE, O_RDONLY | O_LARGEFILE);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }

    // Watches every folder below the roots from now on; false when it
    // cannot.
    bool Start(const std::vector<fs::path>& roots) {
        m_fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_UNLIMITED_QUEUE | FAN_NONBLOCK,
                               O_RDONLY | O_LARGEFILE);
        if (m_fd < 0 || ::pipe(m_stop) != 0) {
            return false;
        }
        constexpr std::uint64_t mask =
            FAN_OPEN | FAN_ACCESS | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_EVENT_ON_CHILD | FAN_ONDIR;
        for (const fs::path& root : roots) {
            std::vector<fs::path> folders{root};
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_directory() && !entry.is_symlink()) {
                    folders.push_back(entry.path());
                }
            }
            for (const fs::path& folder : folders) {
                if (::fanotify_mark(m_fd, FAN_MARK_ADD, mask, AT_FDCWD, folder.c_str()) != 0) {
                    return false;
                }
            }
        }
        m_reader = std::thread([this] { Read(); });
        return true;
    }

    // Takes in what is left and ends the watch.
    void Stop() {
        if (m_reader.joinable()) {
            const char byte = 's';
            (void)!::write(m_stop[1], &byte, 1);
            m_reader.join();
        }
        for (int* fd : {&m_fd, &m_stop[0], &m_stop[1]}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    Seen_t Of(pid_t process) const {
        const auto found = m_seen.find(process);
        return found == m_seen.end() ? Seen_t{} : found->second;
    }

private:
    void Read() {
        for (bool stopping = false;;) {
            pollfd wait[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (!stopping && ::poll(wait, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            stopping = stopping || (wait[1].revents & POLLIN) != 0;
            alignas(fanotify_event_metadata) char buffer[8192];
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0) {
                if (stopping) {
                    return;  // everything the file system told is in
                }
                continue;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd >= 0) {
                    ::close(event->fd);
                }
                m_clock = std::max(m_clock + 1, Now());
                Seen_t& seen = m_seen[event->pid];
                if (seen.first == 0) {
                    seen.first = m_clock;
                }
                seen.last = m_clock;
            }
        }
    }

    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_reader;
    long long m_clock = 0;
    std::map<pid_t, Seen_t> m_seen;
};

// ------------------------------------------------------------------ a run

// The word of a run that was not judged.
constexpr char kSkipped[] = "SKIPPED ";

bool UnderUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

class Run_t {
public:
    Run_t(const Plan_t& plan, bool verbose) : m_plan(plan), m_verbose(verbose) {}

    // What each side was told (Outcome_t::Told_t).
    int Told(int side) const { return static_cast<int>(m_outcomes[side].told); }

    // The judge's verdict: nothing when the run held.
    std::optional<std::string> Go() {
        // What this campaign cannot see, it does not judge.
        if (m_plan.libusb && !UnderUmockdev()) {
            return std::string(kSkipped) + "the libusb backend needs umockdev's preload library";
        }
        if (IsFolderDevice(m_plan.kind) && !FolderWatch_t::IsAvailable()) {
            return std::string(kSkipped) + "a folder's accesses need fanotify (root)";
        }
        if (const std::optional<std::string> problem = MakeWorld()) {
            return "the world could not be made: " + *problem;
        }
        for (int i = 0; i < 2; ++i) {
            if (Writes(m_plan.sides[i].op) && m_plan.sides[i].op == Op_t::ImageWrite) {
                WriteFile(m_base / ("image-" + std::string(1, m_plan.sides[i].tag) + ".img"),
                          Pattern(m_plan.sides[i].size, m_plan.sides[i].tag));
            }
        }
        OpenToAll(m_base);
        uid_t uid = 0;
        gid_t gid = 0;
        if (::geteuid() == 0 && testsupport::NobodyIds(uid, gid)) {
            // The settings of the user nobody are that user's own.
            ::chown((m_base / "registry-nobody").c_str(), uid, gid);
            ::chmod((m_base / "registry-nobody").c_str(), 0700);
        }
        const std::optional<std::string> ran = RunSides();
        if (ran) {
            return ran;
        }
        if (m_verbose) {
            for (int i = 0; i < 2; ++i) {
                const Outcome_t& o = m_outcomes[i];
                std::printf("  %c: told %d from %.3f to %.3f s (requests %.3f to %.3f s): %s\n", m_plan.sides[i].tag,
                            static_cast<int>(o.told), static_cast<double>(o.start - m_zero) / 1e9,
                            static_cast<double>(o.end - m_zero) / 1e9,
                            o.firstRequest != 0 ? static_cast<double>(o.firstRequest - m_zero) / 1e9 : 0.0,
                            o.lastRequest != 0 ? static_cast<double>(o.lastRequest - m_zero) / 1e9 : 0.0,
                            o.text.c_str());
            }
            std::fflush(stdout);
        }
        return Judge();
    }

    ~Run_t() {
        if (!m_base.empty()) {
            std::error_code ignored;
            fs::remove_all(m_base, ignored);
        }
    }

private:
    // ---------------------------------------------------------- the world

    std::optional<std::string> MakeWorld() {
        char pattern[] = "/tmp/skyferry-hold-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return std::string("no folder");
        }
        m_base = pattern;
        // Open to both users from the start, so that what the program makes
        // in them has the modes it gives such folders' files.
        ::chmod(m_base.c_str(), 0755);
        for (const char* folder :
             {"devices", "tmp", "registry", "registry-nobody", "data", "config", "drive", "unit", "pda", "locks"}) {
            fs::create_directories(m_base / folder);
            ::chmod((m_base / folder).c_str(), 0777);
        }
        // The machine's lock folder, as /run/lock is.
        ::chmod((m_base / "locks").c_str(), 01777);
        ::setenv("VORLIX_LOCK_DIR", (m_base / "locks").c_str(), 1);
        ::setenv("VORLIX_PDA_DIR", (m_base / "pda").c_str(), 1);
        ::setenv("VORLIX_DEVICE_DIR", (m_base / "devices").c_str(), 1);
        ::setenv("TMPDIR", (m_base / "tmp").c_str(), 1);
        ::setenv("VORLIX_REGISTRY_DIR", (m_base / "registry").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_base / "config").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("VORLIX_VOLUME_TABLE", (m_base / "volumes").c_str(), 1);
        std::ofstream(m_base / "volumes") << "E\tremovable\t" << (m_base / "drive").string() << "\tCARD\n";
        switch (m_plan.kind) {
        case Kind_t::NorCard: {
            devsim::ProgrammerEntry_t entry;
            entry.description = "VORLIX HS Card Programmer";
            entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x00C0FFEE, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
            devsim::CreateProgrammer(kAviationName, entry, true);
            m_initialImage = Pattern(m_plan.initialSize, 'I');
            WriteFile(m_base / "image-I.img", m_initialImage);
            break;
        }
        case Kind_t::NandCard:
            if (Shell(std::string("'") + DEVSIM_TOOL + "' create " + kAviationName +
                          " --kind 1 --bad-blocks 3,700 --serial 1 --replace",
                      m_verbose) != 0) {
                return std::string("the NAND card");
            }
            break;
        case Kind_t::DataCard:
            if (Shell(std::string("'") + DEVSIM_TOOL + "' create " + kDataCardName +
                          " --chip 98:73 --bad-blocks 5,9 --serial 1 --replace",
                      m_verbose) != 0) {
                return std::string("the data card");
            }
            break;
        case Kind_t::Drive: MakeCatalogue(); break;
        case Kind_t::Unit: gpssim::CreateUnit("unit", gpssim::DefaultUnit(), true); break;
        case Kind_t::MassUnit:
        case Kind_t::Phone:
        case Kind_t::Handheld: MakeMassStorage(); break;
        case Kind_t::Palm: {
            MakeCatalogue();
            const pdasim::PalmDesktop_t desktop(m_base / "pda" / "palm");
            desktop.Install();
            desktop.AddUser({7, "Ann", "AnnA"});
            // The queue, shared by both users as the HotSync folder of one
            // machine is: the desktop's own folders in it too, which it would
            // make as the first user to need one.
            for (const char* folder : {".withdrawn", ".staging"}) {
                fs::create_directories(desktop.GetHotSyncRoot() / "AnnA" / "Install" / folder);
            }
            break;
        }
        }
        // The first content, put there by a process of its own: the run's
        // process opens no device, so that the sides share nothing of it.
        return InChild([this] { return PutFirstContent(); }, false);
    }

    // Family 7 with maps 1 and 2, in a catalogue every user reads.
    void MakeCatalogue() {
        using namespace dvxmaptest;
        const Subfiles_t two = MapSubfiles("00000002", 5002,
                                           {{mpl::test::Section_t::Tre, 600}, {mpl::test::Section_t::Rgn, 5000}});
        std::vector<std::pair<std::string, std::uint32_t>> sizes;
        for (const auto& [file, bytes] : two) {
            sizes.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
        }
        MakeFamily(Record('L', Leaf(2, "Two", sizes)));
        for (const auto& [file, bytes] : two) {
            Write(g_family / "maps" / "00000002" / file, bytes);
        }
        // The sides' temporary files go beside each other's, in a folder
        // open to both, as the system's is.
        m_catalogue = g_root;
        ::chmod(g_root.c_str(), 0755);
        for (const auto& entry : fs::recursive_directory_iterator(g_root)) {
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        }
        ::chmod((g_root / "tmp-é").c_str(), 01777);
        ::chmod((g_root / "registry").c_str(), 0777);
    }

    // The catalogue, and the device with a description that offers a map set
    // image and a GPX file of user data, in and out.
    void MakeMassStorage() {
        MakeCatalogue();
        using namespace dvx::test;
        if (m_plan.kind == Kind_t::Phone) {
            fs::create_directories(pdasim::PhoneCard(L"P1"));
            std::ofstream(pdasim::PhoneFolder(L"P1") / "name") << "Ann's phone\n";
        } else if (m_plan.kind == Kind_t::Handheld) {
            const pdasim::PocketPcSetup_t handheld(m_base / "pda" / "pocketpc");
            handheld.Install(110);
            handheld.SetUnit("Pocket Roamer", 312, 1523, 42);
            handheld.SetFree("/Vorlix", 200000000);
        }
        const std::string files =
            DataType("SupplementalMaps", File({"IMG", "/Vorlix", "gmapsupp", "img"})) +
            DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/Vorlix/GPX", "userdata"}));
        dvx::test::WriteFile(MassStorageFiles(m_plan.kind, m_base) / "Vorlix" / "VorlixDevice.xml",
                  Document(2, Model() + Id("42") + MassStorage(files)));
    }

    // The first content of the device; empty when it went there.
    std::string PutFirstContent() {
        switch (m_plan.kind) {
        case Kind_t::NorCard: {
            win::Event_t abort(true, false);
            avn::AvtnDcp_t target(kAviationPath, abort);
            target.SetVerifyPause(0);
            thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
            target.WriteCardImage((m_base / "image-I.img").wstring(), abort, progress);
            return std::string();
        }
        case Kind_t::NandCard: {
            win::Event_t abort(true, false);
            for (std::size_t i = 0; i < std::size(kRegions); ++i) {
                const Bytes_t data = Pattern(m_plan.initialSize + i * 1000, static_cast<char>('I' + i));
                bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
                thr::PhasedProgress_t<ioa::Phase_t> progress(0, ioa::Phase_t{});
                avn::AvtnDcp_t(kAviationPath, abort).Transfer(in, kRegions[i], static_cast<std::uint32_t>(data.size()),
                                                              progress);
            }
            std::ofstream(m_base / "serial") << avn::AvtnDcp_t(kAviationPath, abort).GetUnitId();
            return std::string();
        }
        case Kind_t::DataCard: {
            Dialogs_t dialogs;
            auto params = std::make_shared<dvx::DcpXferParams_t>();
            params->devicePath = kDataCardPath;
            params->database = DatabaseOf('I', m_plan.initialSize);
            params->kinds = {1, 3, 4};
            dialogs.Run(&dvx::DcpXferThreadEntry, params);
            return dialogs.Completed() && dialogs.Told().empty() ? std::string() : std::string("data card send");
        }
        case Kind_t::Drive: {
            Dialogs_t dialogs;
            auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
            params->database = DatabaseOf('I', m_plan.initialSize, 1);
            params->kinds = {0, 1};
            params->driveLetter = L'E';
            dialogs.Run(&dvx::RemovableMediaXferThreadEntry, params);
            return dialogs.Completed() && dialogs.Told().empty() ? std::string() : std::string("drive send");
        }
        case Kind_t::MassUnit:
        case Kind_t::Phone:
        case Kind_t::Handheld:
        case Kind_t::Palm: {
            // A first side of its own, whose data is the first content's.
            Side_t first;
            first.op = m_plan.kind == Kind_t::Palm ? Op_t::PalmMaps : Op_t::MsMapsAndData;
            first.tag = 'I';
            first.size = m_plan.initialSize;
            first.map = 1;
            const Outcome_t outcome = Side_r(m_plan, first, m_base).Run();
            return outcome.told == Outcome_t::Done ? std::string() : "the first send was told: " + outcome.text;
        }
        case Kind_t::Unit: {
            tui::test::RecordingMessageBox_t box;
            dvx::UsbGps_t unit(kUnitPath, dvx::CapabilitiesFinderList_t::Get());
            win::Event_t abort(true, false);
            const thr::AbortSignaledFunctor_t never(abort.GetHandle());
            dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
            unit.Send(*DatabaseOf('I', m_plan.initialSize), {dvx::GpsWaypoints}, never, progress, box);
            return box.GetAsked().empty() ? std::string() : std::string("unit send");
        }
        }
        return std::string();
    }

    // Runs the step in a process of its own (as nobody when asked); its
    // problem, nothing when it had none.
    static std::optional<std::string> InChild(const std::function<std::string()>& step, bool asNobody) {
        int out[2];
        if (::pipe(out) != 0) {
            return std::string("no pipe");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::string problem;
            try {
                if (asNobody && !testsupport::BecomeNobody()) {
                    problem = "cannot become nobody";
                } else {
                    problem = step();
                }
            } catch (const glo::Exception_t& error) {
                problem = "raised " + Narrow(error.GetMessage());
            } catch (const std::exception& error) {
                problem = std::string("raised ") + error.what();
            }
            const bool written = problem.empty() || ::write(out[1], problem.data(), problem.size()) > 0;
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        const std::string said = ReadAll(out[0], kSideLimitSeconds);
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!said.empty()) {
            return said;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::string("the process ended with status ") + std::to_string(status);
        }
        return std::nullopt;
    }

    // What the descriptor gives until its end, or until the limit passed, or
    // until it gave enough.
    static std::string ReadAll(int fd, int seconds, std::size_t enough = std::string::npos) {
        std::string bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                return bytes + "(no end within the limit)";
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, enough - bytes.size()));
            if (n <= 0) {
                return bytes;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() >= enough) {
                return bytes;
            }
        }
    }

    // ---------------------------------------------------------- the sides

    // The folders whose files are the device, for a device that is a folder.
    std::vector<fs::path> DeviceFolders() const {
        switch (m_plan.kind) {
        case Kind_t::Drive: return {m_base / "drive"};
        case Kind_t::MassUnit: return {m_base / "unit"};
        case Kind_t::Phone: return {pdasim::PhoneFolder(L"P1")};
        case Kind_t::Handheld: return {m_base / "pda" / "pocketpc" / "files"};
        case Kind_t::Palm: return {m_base / "pda" / "palm" / "hotsync" / "AnnA"};
        default: return {};
        }
    }

    std::optional<std::string> RunSides() {
        // Both sides make what they send, and find their device, before
        // either begins.
        int go[2];
        int ready[2];
        if (::pipe(go) != 0 || ::pipe(ready) != 0) {
            return std::string("no pipe");
        }
        int out[2][2];
        // On libusb, the world a side enters, once made.
        int setup[2][2] = {{-1, -1}, {-1, -1}};
        pid_t children[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            if (::pipe(out[i]) != 0 || (m_plan.libusb && ::pipe(setup[i]) != 0)) {
                return std::string("no pipe");
            }
            // This process has no thread of its own yet: the world's test
            // beds, which have, are made once both sides are.
            children[i] = ::fork();
            if (children[i] == 0) {
                ::close(go[1]);
                ::close(ready[0]);
                ::close(out[i][0]);
                const Side_t& side = m_plan.sides[i];
                Outcome_t outcome;
                bool entered = true;
                if (m_plan.libusb) {
                    // Every side's world comes from this process alone.
                    for (int j = 0; j <= i; ++j) {
                        ::close(setup[j][1]);
                    }
                    std::vector<std::pair<std::string, std::string>> environment;
                    std::istringstream lines(ReadAll(setup[i][0], kSideLimitSeconds));
                    for (std::string line; std::getline(lines, line);) {
                        environment.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
                    }
                    entered = !environment.empty() && holdtest::LibusbWorld_t::EnterSide(environment, side.nobody);
                } else {
                    // Another user has settings of their own.
                    if (side.nobody) {
                        ::setenv("VORLIX_REGISTRY_DIR", (m_base / "registry-nobody").c_str(), 1);
                    }
                    entered = !side.nobody || testsupport::BecomeNobody();
                }
                if (!entered) {
                    outcome.text = "cannot enter the side's world";
                } else {
                    long long start = Now();
                    try {
                        Side_r run(m_plan, side, m_base);
                        char byte = 'r';
                        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) {
                            ::_exit(1);
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(side.offset));
                        // The side's requests to a simulated programmer or
                        // unit, as they reach it.
                        std::atomic<long long> first{0};
                        std::atomic<long long> last{0};
                        const auto reached = [&] {
                            const long long now = Now();
                            long long none = 0;
                            first.compare_exchange_strong(none, now);
                            last = now;
                        };
                        devsim::SetRequestHook([&](std::uint32_t) { reached(); });
                        gpssim::SetUsbRequestHook(reached);
                        start = Now();
                        outcome = run.Run();
                        devsim::SetRequestHook(nullptr);
                        gpssim::SetUsbRequestHook(nullptr);
                        outcome.firstRequest = first;
                        outcome.lastRequest = last;
                    } catch (const glo::Exception_t& error) {
                        outcome.told = Outcome_t::Other;
                        outcome.text = "raised " + Narrow(error.GetMessage());
                    } catch (const std::exception& error) {
                        outcome.told = Outcome_t::Other;
                        outcome.text = std::string("raised ") + error.what();
                    }
                    outcome.start = start;
                    if (outcome.end == 0) {
                        outcome.end = Now();
                    }
                }
                const std::string encoded = Encode(outcome);
                ::_exit(::write(out[i][1], encoded.data(), encoded.size()) ==
                                static_cast<ssize_t>(encoded.size())
                            ? 0
                            : 1);
            }
            ::close(out[i][1]);
            if (m_plan.libusb) {
                ::close(setup[i][0]);
            }
        }
        ::close(go[0]);
        ::close(ready[1]);
        // On libusb: the programmer on each side's test bed, each side's
        // requests as they reach it.
        std::unique_ptr<holdtest::LibusbWorld_t> world;
        std::mutex reachedLock;
        long long reached[2][2] = {{0, 0}, {0, 0}};
        std::optional<std::string> problem;
        if (m_plan.libusb) {
            try {
                const bool aviation = m_plan.kind != Kind_t::DataCard;
                world = std::make_unique<holdtest::LibusbWorld_t>(
                    m_base, aviation ? kAviationName : kDataCardName,
                    aviation ? usb::AviationCardProgrammerProduct : usb::DataCardProgrammerProduct, 2);
                world->Bridge().SetRequestHook([&](int tag) {
                    const std::lock_guard<std::mutex> guard(reachedLock);
                    const long long now = Now();
                    if (reached[tag][0] == 0) {
                        reached[tag][0] = now;
                    }
                    reached[tag][1] = now;
                });
            } catch (const std::exception& error) {
                problem = std::string("no libusb world: ") + error.what();
            }
            for (int i = 0; i < 2; ++i) {
                std::string lines;
                if (world) {
                    for (const auto& [name, value] : world->SideEnvironment(i)) {
                        lines += name + "=" + value + "\n";
                    }
                }
                (void)!::write(setup[i][1], lines.data(), lines.size());
                ::close(setup[i][1]);
            }
        }
        // A side that failed in its making says so instead.
        ReadAll(ready[0], kSideLimitSeconds, 2);
        ::close(ready[0]);
        FolderWatch_t watch;
        if (IsFolderDevice(m_plan.kind) && !watch.Start(DeviceFolders())) {
            problem = std::string("the device's folders cannot be watched");
        }
        m_zero = Now();
        const char bytes[2] = {'g', 'g'};
        const bool started = ::write(go[1], bytes, 2) == 2;
        ::close(go[1]);
        for (int i = 0; i < 2; ++i) {
            const std::string said = ReadAll(out[i][0], kSideLimitSeconds);
            ::close(out[i][0]);
            const std::optional<Outcome_t> outcome = Decode(said);
            if (!outcome) {
                ::kill(children[i], SIGKILL);
                problem = std::string("side ") + m_plan.sides[i].tag + " said nothing it could: " + said;
            } else {
                m_outcomes[i] = *outcome;
            }
            int status = 0;
            ::waitpid(children[i], &status, 0);
        }
        watch.Stop();
        for (int i = 0; i < 2; ++i) {
            if (IsFolderDevice(m_plan.kind)) {
                m_outcomes[i].firstRequest = watch.Of(children[i]).first;
                m_outcomes[i].lastRequest = watch.Of(children[i]).last;
            } else if (world) {
                const std::lock_guard<std::mutex> guard(reachedLock);
                m_outcomes[i].firstRequest = reached[i][0];
                m_outcomes[i].lastRequest = reached[i][1];
            }
        }
        if (world) {
            world->Bridge().SetRequestHook(nullptr);
            world.reset();
        }
        if (!started) {
            return std::string("the sides could not be started");
        }
        return problem;
    }

    // ---------------------------------------------------------- the judge

    std::optional<std::string> Judge() {
        std::string verdict;
        const auto fail = [&](const std::string& text) { verdict += (verdict.empty() ? "" : "; ") + text; };
        for (int i = 0; i < 2; ++i) {
            const Side_t& side = m_plan.sides[i];
            const Outcome_t& mine = m_outcomes[i];
            const Outcome_t& other = m_outcomes[1 - i];
            const std::string who = std::string(1, side.tag) + " (" + Name(side.op) + ")";
            switch (mine.told) {
            case Outcome_t::Other: fail(who + " was told: " + mine.text); break;
            case Outcome_t::InUse:
                if (!(mine.start < other.end && other.start < mine.end) || other.told == Outcome_t::InUse) {
                    fail(who + " was told that the device is in use while no other transfer ran");
                }
                break;
            default: break;
            }
        }
        // One transfer at a time: the requests of two sides that both went
        // ahead never interleave, as the device saw them; and the one that
        // went first was told so while it still held the device, before the
        // other's first request.
        const Outcome_t& a = m_outcomes[0];
        const Outcome_t& b = m_outcomes[1];
        const auto wentAhead = [](const Outcome_t& o) {
            return o.told == Outcome_t::Done || o.told == Outcome_t::Explained;
        };
        if (wentAhead(a) && wentAhead(b) && a.firstRequest != 0 && b.firstRequest != 0) {
            if (a.firstRequest <= b.lastRequest && b.firstRequest <= a.lastRequest) {
                fail("both sides went ahead, their requests interleaved for " +
                     std::to_string((std::min(a.lastRequest, b.lastRequest) -
                                     std::max(a.firstRequest, b.firstRequest)) /
                                    1000000) +
                     " ms");
            } else {
                const int earlier = a.firstRequest < b.firstRequest ? 0 : 1;
                const Outcome_t& first = m_outcomes[earlier];
                const Outcome_t& then = m_outcomes[1 - earlier];
                if (first.shown != 0 && first.shown > then.firstRequest) {
                    fail(std::string(1, m_plan.sides[earlier].tag) + " was told done " +
                         std::to_string((first.shown - then.firstRequest) / 1000000) + " ms after " +
                         m_plan.sides[1 - earlier].tag + "'s first request reached the device");
                }
            }
        }
        // The writes told done, in the order their requests reached the
        // device; the device's contents after each.
        std::vector<int> writes;
        for (int i = 0; i < 2; ++i) {
            if (Writes(m_plan.sides[i].op) && m_outcomes[i].told == Outcome_t::Done) {
                writes.push_back(i);
            }
        }
        std::sort(writes.begin(), writes.end(),
                  [&](int x, int y) { return m_outcomes[x].firstRequest < m_outcomes[y].firstRequest; });
        std::string problem;
        switch (m_plan.kind) {
        case Kind_t::NorCard: problem = JudgeNor(writes); break;
        case Kind_t::NandCard: problem = JudgeNand(writes); break;
        case Kind_t::DataCard: problem = JudgeDataCard(writes); break;
        case Kind_t::Drive: problem = JudgeDrive(writes); break;
        case Kind_t::Unit: problem = JudgeUnit(writes); break;
        case Kind_t::MassUnit:
        case Kind_t::Phone:
        case Kind_t::Handheld: problem = JudgeMassStorage(writes); break;
        case Kind_t::Palm: problem = JudgePalm(writes); break;
        }
        if (!problem.empty()) {
            fail(problem);
        }
        return verdict.empty() ? std::nullopt : std::optional<std::string>(verdict);
    }

    // The serial number every query told done gave.
    std::string JudgeQueries(std::uint32_t serial) const {
        std::string problem;
        for (int i = 0; i < 2; ++i) {
            if (m_plan.sides[i].op == Op_t::SerialQuery && m_outcomes[i].told == Outcome_t::Done &&
                m_outcomes[i].serial != serial) {
                problem += std::string(1, m_plan.sides[i].tag) + " was told serial number " +
                           std::to_string(m_outcomes[i].serial) + ", the card keeps " + std::to_string(serial) + "; ";
            }
        }
        return problem;
    }

    // Each read told done brought one of the contents: the first, or one
    // that a write told done left.
    std::string JudgeReads(const std::vector<Names_t>& contents) const {
        std::string problem;
        for (int i = 0; i < 2; ++i) {
            if (Reads(m_plan.sides[i].op) && m_outcomes[i].told == Outcome_t::Done &&
                std::find(contents.begin(), contents.end(), m_outcomes[i].names) == contents.end()) {
                problem += std::string(1, m_plan.sides[i].tag) + " read " + std::to_string(m_outcomes[i].names.size()) +
                           " waypoints that no content of the device held" + Sample(m_outcomes[i].names) + "; ";
            }
        }
        return problem;
    }

    static std::string Sample(const Names_t& names) {
        std::string text = " (";
        std::size_t shown = 0;
        char last = 0;
        for (const std::string& name : names) {
            if (name[0] != last || ++shown < 3) {
                text += name + " ";
                last = name[0];
            }
        }
        return text + ")";
    }

    // The writes' sets of waypoints in the order they ended, after the first.
    std::vector<Names_t> Contents(const std::vector<int>& writes, const std::function<bool(const Side_t&)>& sends) const {
        std::vector<Names_t> contents{SetOf('I', m_plan.initialSize)};
        for (const int i : writes) {
            if (sends(m_plan.sides[i])) {
                contents.push_back(SetOf(m_plan.sides[i].tag, m_plan.sides[i].size));
            }
        }
        return contents;
    }

    // The names of the sides whose writes were not told done: none may be
    // anywhere on the device.
    std::string NoneOfTheRefused(const Bytes_t& bytes, const char* where) const {
        for (int i = 0; i < 2; ++i) {
            const Side_t& side = m_plan.sides[i];
            if (SendsWaypoints(side.op) && m_outcomes[i].told != Outcome_t::Done) {
                for (const std::string& name : SetOf(side.tag, side.size)) {
                    if (HoldsName(bytes, name)) {
                        return std::string(where) + " holds " + name + " of " + side.tag +
                               ", whose send was not told done; ";
                    }
                }
            }
        }
        return std::string();
    }

    std::string JudgeNor(const std::vector<int>& writes) const {
        Bytes_t expected = m_initialImage;
        for (const int i : writes) {
            expected = Pattern(m_plan.sides[i].size, m_plan.sides[i].tag);
        }
        std::string problem = JudgeQueries(0x00C0FFEE);
        const Bytes_t card = ReadFile(devsim::CardFilePath(devsim::EntryPath(kAviationName)));
        if (card.size() < expected.size() || !std::equal(expected.begin(), expected.end(), card.begin())) {
            problem += "the card does not hold " +
                       std::string(writes.empty() ? "its first image" : std::string("the image of ") +
                                                                            m_plan.sides[writes.back()].tag) +
                       " whole";
        }
        return problem;
    }

    std::string JudgeNand(const std::vector<int>& writes) const {
        std::map<std::uint32_t, Bytes_t> regions;
        for (std::size_t i = 0; i < std::size(kRegions); ++i) {
            regions[kRegions[i]] = Pattern(m_plan.initialSize + i * 1000, static_cast<char>('I' + i));
        }
        for (const int i : writes) {
            regions[m_plan.sides[i].region] = Pattern(m_plan.sides[i].size, m_plan.sides[i].tag);
        }
        std::uint32_t serial = 0;
        std::ifstream(m_base / "serial") >> serial;
        std::string problem = JudgeQueries(serial);
        std::string arguments = std::string(" --offsets ") + kNandOffsets + " --serial " + std::to_string(serial) +
                                " --sizes ";
        for (std::size_t i = 0; i < std::size(kRegions); ++i) {
            const fs::path file = m_base / ("expected-" + std::to_string(kRegions[i]));
            WriteFile(file, regions[kRegions[i]]);
            arguments += std::to_string(regions[kRegions[i]].size()) + ",";
        }
        arguments += "-";
        for (std::size_t i = 0; i < std::size(kRegions); ++i) {
            arguments += " --region " + std::to_string(kRegionOffsets[i]) + ":" +
                         (m_base / ("expected-" + std::to_string(kRegions[i]))).string();
        }
        const std::string command = std::string("/usr/bin/python3 '") + NAND_CARD_READER + "' avtn '" +
                                    devsim::CardFilePath(devsim::EntryPath(kAviationName)).string() + "' " +
                                    kNandLayout + " --erased-past-end" + arguments;
        if (Shell(command, m_verbose) != 0) {
            problem += "the reference reader does not find the regions the sends told done left (replay with "
                       "--verbose for its word)";
        }
        return problem;
    }

    std::string JudgeDataCard(const std::vector<int>& writes) const {
        const auto sends = [](const Side_t& side) { return side.op == Op_t::DataSend; };
        const std::vector<Names_t> contents = Contents(writes, sends);
        std::string problem = JudgeReads(contents);
        const fs::path cardFile = devsim::CardFilePath(devsim::EntryPath(kDataCardName));
        if (Shell(std::string("/usr/bin/python3 '") + NAND_CARD_READER + "' check '" + cardFile.string() + "' " +
                      kNandLayout + " --expect-bad 5,9 --erased-past-end",
                  m_verbose) != 0) {
            problem += "the reference reader finds the card damaged; ";
        }
        problem += NoneOfTheRefused(ReadFile(cardFile), "the card");
        // What the card gives back now: the last write's set, whole.
        Names_t back;
        const std::optional<std::string> read = InChild(
            [&] {
                Dialogs_t dialogs;
                auto params = std::make_shared<dvx::DcpXferParams_t>();
                params->devicePath = kDataCardPath;
                params->database = std::make_shared<wdb::Database_t>(L"WPT", 10);
                params->direction = 1;
                params->kinds = {1, 3, 4};
                dialogs.Run(&dvx::DcpXferThreadEntry, params);
                std::ofstream out(m_base / "back");
                for (const std::string& name : NamesOf(*params->database)) {
                    out << name << "\n";
                }
                return dialogs.Told().empty() ? std::string() : Narrow(dialogs.Told()[0]);
            },
            false);
        if (read) {
            return problem + "the card could not be read back: " + *read;
        }
        std::ifstream in(m_base / "back");
        for (std::string name; in >> name;) {
            back.insert(name);
        }
        if (back != contents.back()) {
            problem += "the card gives back " + std::to_string(back.size()) + " waypoints" + Sample(back) +
                       ", not the " + std::to_string(contents.back().size()) + " the last send told done sent";
        }
        return problem;
    }

    std::string JudgeDrive(const std::vector<int>& writes) const {
        const auto sendsData = [](const Side_t& side) {
            return side.op == Op_t::DriveSend || side.op == Op_t::DriveMapsAndData;
        };
        const std::vector<Names_t> contents = Contents(writes, sendsData);
        // The drive's contents with their map sets ("#1", "#2"), for the
        // receives that take both.
        const std::vector<Names_t> whole = WholeContents(writes, sendsData);
        std::string problem;
        for (int i = 0; i < 2; ++i) {
            const Op_t op = m_plan.sides[i].op;
            const std::vector<Names_t>& states = op == Op_t::DriveReceiveAll ? whole : contents;
            if (Reads(op) && m_outcomes[i].told == Outcome_t::Done &&
                std::find(states.begin(), states.end(), m_outcomes[i].names) == states.end()) {
                problem += std::string(1, m_plan.sides[i].tag) + " read " + std::to_string(m_outcomes[i].names.size()) +
                           " items that no content of the drive held" + Sample(m_outcomes[i].names) + "; ";
            }
        }
        const fs::path drive = m_base / "drive" / "vorlix";
        const Bytes_t gpx = ReadFile(drive / "GPX" / "userdata.gpx");
        const Bytes_t container = ReadFile(drive / "userdata" / "userdata.adm");
        const Names_t inGpx = GpxNames(gpx);
        if (inGpx != contents.back()) {
            problem += "the drive's GPX file holds " + std::to_string(inGpx.size()) + " waypoints" + Sample(inGpx) +
                       ", not the " + std::to_string(contents.back().size()) + " of the last send told done; ";
        }
        for (const std::string& name : contents.back()) {
            if (!HoldsName(container, name)) {
                problem += "the drive's container lacks " + name + "; ";
                break;
            }
        }
        problem += NoneOfTheRefused(gpx, "the GPX file") + NoneOfTheRefused(container, "the container");
        // The map set: the last one told done, read back with the
        // container reader.
        const unsigned map = LastMap(writes);
        if (MapOfImage(drive / "vmapsupp.img") != static_cast<int>(map)) {
            problem += "the drive's map set is not map " + std::to_string(map) + " alone, of the last send told done";
        }
        return problem;
    }

    std::string JudgeUnit(const std::vector<int>& writes) const {
        const auto sends = [](const Side_t& side) { return side.op == Op_t::UnitSend; };
        const std::vector<Names_t> contents = Contents(writes, sends);
        std::string problem = JudgeReads(contents);
        // The unit keeps the frames of its last upload: one per waypoint.
        const std::optional<gpssim::Records_t> kept = gpssim::GetRecords("unit", gpssim::command::Waypoints);
        Names_t names;
        std::size_t frames = 0;
        Bytes_t all;
        if (kept) {
            for (const gpssim::Frame_t& frame : kept->frames) {
                all.insert(all.end(), frame.data.begin(), frame.data.end());
                // A name is three equal letters of a side's tag, three
                // digits and its NUL.
                const auto& d = frame.data;
                for (std::size_t at = 0; at + 7 <= d.size(); ++at) {
                    const bool tag = (d[at] == 'I' || d[at] == 'A' || d[at] == 'B') && d[at + 1] == d[at] &&
                                     d[at + 2] == d[at] && d[at + 6] == 0;
                    if (tag && std::isdigit(d[at + 3]) && std::isdigit(d[at + 4]) && std::isdigit(d[at + 5])) {
                        names.insert(std::string(d.begin() + static_cast<std::ptrdiff_t>(at),
                                                 d.begin() + static_cast<std::ptrdiff_t>(at) + 6));
                        ++frames;
                    }
                }
            }
        }
        if (!kept || kept->count != contents.back().size() || kept->frames.size() != contents.back().size() ||
            names != contents.back() || frames != contents.back().size()) {
            problem += "the unit keeps " + std::to_string(kept ? kept->frames.size() : 0) + " waypoint frames" +
                       Sample(names) + ", not the " + std::to_string(contents.back().size()) +
                       " of the last send told done";
        }
        problem += NoneOfTheRefused(all, "the unit");
        return problem;
    }

    // The map number in an image read back: 1 or 2 when it holds that map
    // alone, else 0.
    int MapOfImage(const fs::path& image) const {
        const auto files = dvxmaptest::ReadImage(image, m_base / "image-read");
        bool one = false;
        bool two = false;
        for (const auto& [name, bytes] : files) {
            one = one || name.find(L"00000001.") != std::wstring::npos;
            two = two || name.find(L"00000002.") != std::wstring::npos;
        }
        return one == two ? 0 : one ? 1 : 2;
    }

    // The map set the writes told done left, and the data sets of each
    // device's content with its map ("#1", "#2"), for the reads that take
    // both.
    unsigned LastMap(const std::vector<int>& writes) const {
        unsigned map = 1;
        for (const int i : writes) {
            if (SendsMaps(m_plan.sides[i].op)) {
                map = m_plan.sides[i].map;
            }
        }
        return map;
    }
    std::vector<Names_t> WholeContents(const std::vector<int>& writes,
                                       const std::function<bool(const Side_t&)>& sendsData) const {
        std::vector<Names_t> whole;
        unsigned map = 1;
        Names_t data = SetOf('I', m_plan.initialSize);
        whole.push_back(data);
        whole.back().insert("#1");
        for (const int i : writes) {
            const Side_t& side = m_plan.sides[i];
            if (SendsMaps(side.op)) {
                map = side.map;
            }
            if (sendsData(side)) {
                data = SetOf(side.tag, side.size);
            }
            whole.push_back(data);
            whole.back().insert("#" + std::to_string(map));
        }
        return whole;
    }

    // The names in a GPX file's waypoints.
    static Names_t GpxNames(const Bytes_t& gpx) {
        Names_t names;
        const std::string text(gpx.begin(), gpx.end());
        for (std::size_t at = 0; (at = text.find("<name>", at)) != std::string::npos; at += 6) {
            names.insert(text.substr(at + 6, text.find('<', at + 6) - at - 6));
        }
        return names;
    }

    // A unit, phone or handheld: the GPX file holds the last data the writes
    // told done sent, and the image the last map set, read back with the
    // tests' own readers; each read brought one whole content.
    std::string JudgeMassStorage(const std::vector<int>& writes) const {
        const auto sendsData = [](const Side_t& side) {
            return side.op == Op_t::MsSend || side.op == Op_t::MsMapsAndData;
        };
        const std::vector<Names_t> contents = Contents(writes, sendsData);
        const std::vector<Names_t> whole = WholeContents(writes, sendsData);
        std::string problem;
        for (int i = 0; i < 2; ++i) {
            if (m_plan.sides[i].op == Op_t::MsReceive && m_outcomes[i].told == Outcome_t::Done &&
                std::find(whole.begin(), whole.end(), m_outcomes[i].names) == whole.end()) {
                problem += std::string(1, m_plan.sides[i].tag) + " read " + std::to_string(m_outcomes[i].names.size()) +
                           " items that no content of the device held" + Sample(m_outcomes[i].names) + "; ";
            }
        }
        const fs::path files = MassStorageFiles(m_plan.kind, m_base) / "Vorlix";
        const Bytes_t gpx = ReadFile(files / "GPX" / "userdata.gpx");
        const Names_t inGpx = GpxNames(gpx);
        if (inGpx != contents.back()) {
            problem += "the device's GPX file holds " + std::to_string(inGpx.size()) + " waypoints" + Sample(inGpx) +
                       ", not the " + std::to_string(contents.back().size()) + " of the last send told done; ";
        }
        problem += NoneOfTheRefused(gpx, "the GPX file");
        const unsigned map = LastMap(writes);
        if (MapOfImage(files / "gmapsupp.img") != static_cast<int>(map)) {
            problem += "the device's map set is not map " + std::to_string(map) + " alone, of the last send told done";
        }
        return problem;
    }

    // The Palm: Ann's install queue holds the map set of the last send told
    // done, whole, in a database this reader unwraps by the Palm database
    // layout (header, record list, record 0, the image in the records after).
    std::string JudgePalm(const std::vector<int>& writes) const {
        const Bytes_t pdb = ReadFile(m_base / "pda" / "palm" / "hotsync" / "AnnA" / "Install" / "VMAPSUPP.PDB");
        const auto u32 = [&](std::size_t at) {
            return at + 4 <= pdb.size() ? (std::uint32_t{pdb[at]} << 24) | (std::uint32_t{pdb[at + 1]} << 16) |
                                              (std::uint32_t{pdb[at + 2]} << 8) | pdb[at + 3]
                                        : 0u;
        };
        const std::size_t records = pdb.size() >= 78 ? (std::size_t{pdb[76]} << 8) | pdb[77] : 0;
        Bytes_t image;
        for (std::size_t record = 1; record < records; ++record) {
            const std::size_t from = u32(78 + 8 * record);
            const std::size_t to = record + 1 < records ? u32(78 + 8 * (record + 1)) : pdb.size();
            if (from > to || to > pdb.size()) {
                return "the queued database's record list is out of its bounds";
            }
            image.insert(image.end(), pdb.begin() + static_cast<std::ptrdiff_t>(from),
                         pdb.begin() + static_cast<std::ptrdiff_t>(to));
        }
        WriteFile(m_base / "queued.img", image);
        const unsigned map = LastMap(writes);
        if (records < 2 || MapOfImage(m_base / "queued.img") != static_cast<int>(map)) {
            return "the queue's map set is not map " + std::to_string(map) + " alone, of the last send told done";
        }
        return std::string();
    }

    const Plan_t& m_plan;
    bool m_verbose;
    fs::path m_base;
    fs::path m_catalogue;
    Bytes_t m_initialImage;
    long long m_zero = 0;
    Outcome_t m_outcomes[2];
};

// -------------------------------------------------------------- the main

struct Options_t {
    std::uint64_t first = 1;
    std::uint64_t count = 12;
    unsigned jobs = 2;
    bool verbose = false;
};

bool Parse(int argc, char** argv, Options_t& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::uint64_t {
            if (i + 1 >= argc) {
                throw std::invalid_argument(argument);
            }
            return std::stoull(argv[++i]);
        };
        try {
            if (argument == "--first") {
                options.first = value();
            } else if (argument == "--count") {
                options.count = value();
            } else if (argument == "--seed") {
                options.first = value();
                options.count = 1;
            } else if (argument == "--jobs") {
                options.jobs = static_cast<unsigned>(std::max<std::uint64_t>(1, value()));
            } else if (argument == "--verbose") {
                options.verbose = true;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// One seed's run in a process of its own (its environment, its devices);
// the failure it reports through the pipe, empty when it held.
pid_t StartRun(const Plan_t& plan, bool verbose, int& result) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string failure;
        try {
            Run_t run(plan, verbose);
            failure = run.Go().value_or(std::string());
            if (failure.empty()) {
                failure = "OK " + std::to_string(run.Told(0)) + " " + std::to_string(run.Told(1));
            }
        } catch (const glo::Exception_t& error) {
            failure = "the run itself failed: " + Narrow(error.GetMessage());
        } catch (const std::exception& error) {
            failure = std::string("the run itself failed: ") + error.what();
        }
        ::_exit(::write(out[1], failure.data(), failure.size()) > 0 ? 0 : 1);
    }
    ::close(out[1]);
    result = out[0];
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    Options_t options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--first SEED] [--count N] [--jobs N] [--verbose]\n"
                     "       %s --seed SEED [--verbose]\n",
                     argv[0], argv[0]);
        return 2;
    }
    win::SetResourceModule(nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, std::pair<std::uint64_t, int>> running;
    std::vector<std::uint64_t> failures;
    // Sides told done, refused as in use, told what their card explains.
    unsigned told[3] = {0, 0, 0};
    unsigned skipped = 0;
    std::uint64_t next = options.first;
    const std::uint64_t end = options.first + options.count;
    while (next < end || !running.empty()) {
        while (next < end && running.size() < options.jobs) {
            const Plan_t plan = PlanOf(next);
            if (options.verbose) {
                std::printf("seed %llu: %s\n", static_cast<unsigned long long>(next), plan.Describe().c_str());
                std::fflush(stdout);
            }
            int result = -1;
            const pid_t child = StartRun(plan, options.verbose, result);
            if (child < 0) {
                std::fprintf(stderr, "cannot start a run\n");
                return 1;
            }
            running[child] = {next++, result};
        }
        int status = 0;
        const pid_t done = ::wait(&status);
        const auto found = running.find(done);
        if (found == running.end()) {
            continue;
        }
        const auto [seed, fd] = found->second;
        running.erase(found);
        std::string failure;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            failure.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (failure.rfind(kSkipped, 0) == 0) {
            ++skipped;
            if (options.verbose) {
                std::printf("seed %llu skipped: %s\n", static_cast<unsigned long long>(seed),
                            failure.c_str() + std::strlen(kSkipped));
            }
            failure.clear();
        } else if (failure.rfind("OK ", 0) == 0) {
            std::istringstream words(failure.substr(3));
            for (int side = 0, code = 0; side < 2 && words >> code; ++side) {
                told[std::clamp(code, 0, 2)]++;
            }
            failure.clear();
        } else if (failure.empty()) {
            failure = "the run ended with status " + std::to_string(status) + " without a word";
        }
        if (!failure.empty()) {
            std::printf("seed %llu FAILED: %s\n  %s\n  replay: %s --seed %llu --verbose\n",
                        static_cast<unsigned long long>(seed), failure.c_str(), PlanOf(seed).Describe().c_str(),
                        argv[0], static_cast<unsigned long long>(seed));
            std::fflush(stdout);
            failures.push_back(seed);
        }
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu runs (seeds %llu to %llu) in %lld s: %zu failed, %u skipped; sides told done %u, refused as "
                "in use %u, told what their card explains %u\n",
                static_cast<unsigned long long>(options.count), static_cast<unsigned long long>(options.first),
                static_cast<unsigned long long>(end - 1), static_cast<long long>(seconds), failures.size(), skipped,
                told[0], told[1], told[2]);
    return failures.empty() ? 0 : 1;
}
