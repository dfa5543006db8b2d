// The Palm transfer worker on the simulated Palm desktop: main memory and
// card slots, the free-space checks at their edges, the queue's refusals, the
// oversized map set, a cancel during the build, and the queue files gone at
// the end whatever happened. The map set build, its estimate and the free
// space are stand-ins the tests set; the queueing and the conversion are real.
#include "DSK_Exception.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_CreateMapImage.h"
#include "DVXMAP_MapImagePhaseChange.h"
#include "DVX_Palm.h"
#include "DVX_PalmXferThread.h"
#include "DVX_WorkerFixture.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "PDASIM_ScopedFolder.h"
#include "PLM_Desktop.h"
#include "PLM_Libraries.h"
#include "PLM_Utilities.h"
#include "TDB_Exception.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "pc/DVX_PalmXferDialog.h"
#include "TEST_SmallDisk.h"
#include "TEST_Users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using dvx::test::Text;

// User names cross the Palm libraries in the user's code page: a UTF-8 one
// lets the tests see names of characters wider than a byte.
[[maybe_unused]] const bool kLocalePinned = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// The fixture's desktop, whose install aide queues a send only once the
// dialog has shown the send's phase: the progress thread shows the phase it
// finds when it looks, and a queue faster than its look would leave the
// phase unseen (a minute at most is waited for it).
class ShownSendDesktop_t : public pdasim::PalmDesktop_t {
public:
    explicit ShownSendDesktop_t(const std::atomic<bool>& shown) : m_shown(shown) {}

    std::int32_t InstAideQueue(const char* user, const char* path) override {
        Await();
        return PalmDesktop_t::InstAideQueue(user, path);
    }
    std::int32_t InstAideQueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) override {
        Await();
        return PalmDesktop_t::InstAideQueueSlot(id, ref, path);
    }

private:
    void Await() const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!m_shown && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const std::atomic<bool>& m_shown;
};

class DvxPalmXferThread : public dvx::test::WorkerFixture {
protected:
    DvxPalmXferThread() {
        plm::SetDesktop(&shownDesktop);
        dialog.onItemText = [this](std::uint32_t, const std::wstring& text) {
            sendShown = sendShown || text == Text(5718);
        };
        desktop.Desktop().AddUser({7, "Ann", "AnnA"});
        desktop.Desktop().SetSlots(
            7, std::vector<pdasim::PalmSlot_t>{{3, "sdig", "Card"}, {5, "sdig", "internal storage"}});
        // In a folder named beyond ASCII, as a user's temporary folder can be.
        image = desktop.GetPath() / "tmp-é" / "image";
        fs::create_directory(image.parent_path());
        std::ofstream(image) << "old";
        dvx::PalmXferThread_t::Services_t services;
        services.estimate = [this](const wdb::Database_t&, const std::wstring& scratch) {
            scratchName = win::HostPath(scratch).filename().string();
            if (tooLarge) {
                throw dsk::ExceededMaxDiskSize_t(__FILE__, __LINE__);
            }
            if (damaged) {
                throw tdb::BadProductInstallation_t(__FILE__, __LINE__, L"Coast Charts");
            }
            return estimate;
        };
        services.freeSpace = [this](const std::wstring& drive) {
            const std::lock_guard lock(mutex);
            drives.push_back(drive);
            if (diskFreeSpace) {
                return win::GetFreeDiskSpace(drive);
            }
            const std::uint64_t answer = freeSpaces.front();
            if (freeSpaces.size() > 1) {
                freeSpaces.pop_front();
            }
            return answer;
        };
        services.build = [this](tui::MessageBoxIntf_t&, thr::Progress_t&, const win::Event_t& stop,
                                dvx::MapImagePhaseChangeIntf_t& phases, const std::wstring& path,
                                const wdb::Database_t&, const std::wstring& unit, std::uint64_t capacity) {
            built = true;
            buildUnit = unit;
            buildCapacity = capacity;
            phases.BeginIndexPhase();
            phases.BeginTrafficPhase();
            phases.BeginImagePhase();
            std::ofstream out(win::HostPath(path), std::ios::binary | std::ios::trunc);
            for (std::size_t i = 0; i < imageSize; ++i) {
                out.put(static_cast<char>(i * 13));
            }
            out.close();
            if (cancel) {
                const_cast<win::Event_t&>(stop).Set();  // the user's Cancel
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
        };
        dvx::PalmXferThread_t::SetServices(services);
    }
    ~DvxPalmXferThread() override {
        dvx::PalmXferThread_t::SetServices({});
        plm::SetDesktop(&desktop.Desktop());
    }

    void Send(const std::wstring& location, const std::wstring& userName = L"Ann") {
        sendShown = false;
        auto job = std::make_shared<dvx::PalmXferJob_t>();
        // The fixture outlives the worker, which Run waits for.
        job->database = std::shared_ptr<const wdb::Database_t>(std::shared_ptr<void>(), &database);
        job->codes = {0};
        job->tempPath = win::WidePath(image);
        job->userName = userName;
        job->location = location;
        Run(&dvx::PalmXferThread_t::Entry, job);
    }
    fs::path Queue() const { return desktop.GetPath() / "palm" / "hotsync" / "AnnA" / "Install"; }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // No send's folder of queue files is left in the work folder.
    static bool QueueFilesGone() {
        for (const auto& entry : fs::directory_iterator(WorkFolder())) {
            if (entry.path().filename().string().rfind("palm-send-", 0) == 0) {
                return false;
            }
        }
        return true;
    }
    static fs::path WorkFolder() { return win::HostPath(win::GetProgramWorkFolder()).parent_path(); }
    std::wstring Drive() const { return dvx::DriveOfPath(win::WidePath(image)); }
    std::wstring NoSpace() const {
        return win::ResourceString_t(5747, __FILE__, __LINE__).Format1(Drive(), __FILE__, __LINE__);
    }
    bool Completed() const { return Called(L"ShowComplete") && !Called(L"Close"); }

    pdasim::ScopedPalmDesktop_t desktop;
    std::atomic<bool> sendShown{false};
    ShownSendDesktop_t shownDesktop{sendShown};
    const plm::Libraries_t libraries;
    wdb::Database_t database{L"WPT", 10};
    fs::path image;
    std::mutex mutex;
    std::deque<std::uint64_t> freeSpaces{GiB};
    std::vector<std::wstring> drives;
    std::uint64_t estimate = 1000;
    std::size_t imageSize = 70000;
    bool tooLarge = false;
    bool damaged = false;
    bool diskFreeSpace = false;  // the disk's own answer, not freeSpaces
    bool cancel = false;
    bool built = false;
    std::wstring buildUnit;
    std::uint64_t buildCapacity = 0;
    std::string scratchName;
};

TEST_F(DvxPalmXferThread, MainMemoryGetsTheDatabaseInTheUsersQueue) {
    Send(Text(8116));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    ASSERT_TRUE(Completed());
    // The worker's title comes before any phase the progress thread shows,
    // the completion's last.
    const auto calls = Calls();
    const auto sending = std::find(calls.begin(), calls.end(), L"SetTitle Sending To iTrova");
    EXPECT_LT(sending, std::find(calls.begin(), calls.end(), L"SetTitle Transfer Complete - HotSync Required"));
    EXPECT_LT(sending, std::find(calls.begin(), calls.end(), L"SetItemText 5881 Sending map set..."));
    EXPECT_TRUE(Called(L"SetItemText 5881 Sending map set..."));
    EXPECT_TRUE(Called(L"DisableCancel"));
    EXPECT_TRUE(Called(L"EnableCancel"));
    EXPECT_EQ(scratchName.rfind("doc", 0), 0u);
    EXPECT_EQ(buildUnit, Drive());
    EXPECT_EQ(buildCapacity, GiB);
    EXPECT_EQ(drives, (std::vector<std::wstring>{Drive(), Drive()}));

    // The queued database wraps the image; the checker is the PLM tests' own.
    const fs::path queued = Queue() / "VMAPSUPP.PDB";
    ASSERT_TRUE(fs::exists(queued));
    EXPECT_EQ(fs::file_size(queued), 84u + 8u * 4u + 70000u);
    const std::string check = std::string("bash ") + SKYFERRY_PLM_TEST_DIR + "/check_pdb.sh '" + queued.string() +
                              "' '" + image.string() + "' VMAPSUPP >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
    EXPECT_TRUE(QueueFilesGone());
}

TEST_F(DvxPalmXferThread, AUserNameOfWideCharactersSendsAndReceives) {
    // 20 characters in 23 bytes: the handheld the finder lists is the user's.
    desktop.Desktop().AddUser({8, "J\u00fcrgen M\u00fcller-Sch\u00e4fe", "JM"});
    const std::wstring name = L"J\u00fcrgen M\u00fcller-Sch\u00e4fe";
    ASSERT_EQ(plm::GetUsers().count(name), 1u);

    Send(Text(8116), name);
    EXPECT_TRUE(reports->Get().empty());
    ASSERT_TRUE(Completed());
    EXPECT_TRUE(fs::exists(desktop.GetPath() / "palm" / "hotsync" / "JM" / "Install" / "VMAPSUPP.PDB"));

    desktop.Desktop().SetSetting(8, "TrackConduit", "FileName",
                                 (fs::path(SKYFERRY_RECORD_SEEDS) / "file_109_102").string());
    tui::test::RecordingMessageBox_t messages;
    dvx::Palm_t palm(name, dvx::CapabilitiesFinderList_t::Get(), &messages);
    const std::unique_ptr<wdb::Database_t> received(palm.Receive({4}));
    EXPECT_EQ(received->GetTracks().size(), 1u);
    EXPECT_TRUE(messages.GetAsked().empty());
}

TEST_F(DvxPalmXferThread, AnyOtherNameIsACardSlot) {
    const std::string content = [&] {
        std::string bytes;
        for (std::size_t i = 0; i < imageSize; ++i) {
            bytes.push_back(static_cast<char>(i * 13));
        }
        return bytes;
    }();
    // Case counts: "internal storage" is the card of that name.
    Send(L"internal storage");
    ASSERT_TRUE(Completed());
    EXPECT_EQ(Read(Queue() / "Slot5" / "VMAPSUPP.IMG"), content);
    EXPECT_TRUE(QueueFilesGone());
    EXPECT_FALSE(fs::exists(image));  // renamed into the queue file

    // A slot that does not exist is reported, nothing is left behind.
    std::ofstream(image) << "old";
    Send(L"Nowhere");
    EXPECT_EQ(reports->Get().size(), 1u);
    EXPECT_TRUE(Called(L"Close"));
    EXPECT_TRUE(QueueFilesGone());
}

TEST_F(DvxPalmXferThread, FreeSpaceAtTheEdges) {
    struct Case_t {
        const char* what;
        std::uint64_t estimate;
        std::deque<std::uint64_t> free;
        bool built;
        bool refused;
    };
    const Case_t cases[] = {
        {"exactly twice the estimate", 1000, {2000, GiB}, true, false},
        {"one byte short of twice", 1000, {1999}, false, true},
        {"3 GiB need 6 GiB", 3 * GiB, {6 * GiB - 1}, false, true},
        {"6 GiB for 3 GiB", 3 * GiB, {6 * GiB, GiB}, true, false},
        // The database: header, record list (4 records), record 0, image.
        {"the database just fits after the build", 1000, {GiB, 78 + 8 * 4 + 6 + 70000}, true, false},
        {"the database's header outgrew the space", 1000, {GiB, 78 + 8 * 4 + 6 + 69999}, true, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t asked = box.GetAsked().size();
        built = false;
        estimate = c.estimate;
        freeSpaces = c.free;
        std::ofstream(image) << "old";
        Send(Text(8116));
        EXPECT_EQ(built, c.built);
        const auto all = box.GetAsked();
        if (c.refused) {
            ASSERT_EQ(all.size(), asked + 1);
            EXPECT_EQ(all.back().text, NoSpace());
            EXPECT_EQ(all.back().type, tui::MbIconExclamation);
            EXPECT_EQ(Calls().back(), L"Close");
        } else {
            EXPECT_EQ(all.size(), asked);
            EXPECT_EQ(Calls().back(), L"EnableCancel");
        }
        EXPECT_TRUE(QueueFilesGone());
    }
}

// On a disk where the map set's image fits with nothing to spare for the
// database's header, main memory is refused with the disk's own message
// before the database is written; and when the disk fills during the
// conversion all the same (a room check told of more room), the user gets
// that message too, not an error report, and no part of the database stays.
TEST_F(DvxPalmXferThread, ADiskWithoutRoomForTheDatabaseIsToldAsSuch) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a disk of the test's own needs root";
    }
    const fs::path work = WorkFolder();
    const testsupport::SmallDisk_t disk(work, "size=256k,mode=0700");
    ASSERT_TRUE(disk.IsMounted()) << "no small disk of the test's own: " << std::strerror(errno);
    image = work / "image";
    diskFreeSpace = true;
    const std::uint64_t room = win::GetFreeDiskSpace(Drive());
    ASSERT_EQ(room % 8192, 0u);
    imageSize = room / 2;  // the image leaves exactly its own size free
    estimate = imageSize / 2;
    Send(Text(8116));
    EXPECT_TRUE(built);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(box.GetAsked().back().text, NoSpace());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(QueueFilesGone());

    diskFreeSpace = false;  // told of a gibibyte
    freeSpaces = {GiB};
    Send(Text(8116));
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(box.GetAsked().back().text, NoSpace());
    EXPECT_EQ(box.GetAsked().back().type, tui::MbIconExclamation);
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(QueueFilesGone());
    EXPECT_EQ(std::distance(fs::directory_iterator(work), {}), 1);  // the image alone
    EXPECT_FALSE(fs::exists(Queue() / "VMAPSUPP.PDB"));
}

TEST_F(DvxPalmXferThread, TheQueuesRefusalsAndTheOversizedMapSet) {
    struct Case_t {
        const char* fault;
        std::uint32_t text;
    };
    // -504 is the queue's disk without room: the folder is named.
    const std::wstring folder = (desktop.GetPath() / "palm" / "hotsync" / "AnnA").wstring();
    for (const Case_t& c : {Case_t{"-523", 8413}, Case_t{"-504", 8423}}) {
        SCOPED_TRACE(c.fault);
        desktop.Desktop().SetFault("instaide.103", c.fault);
        Send(Text(8116));
        const auto asked = box.GetAsked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, win::ResourceString_t(c.text, __FILE__, __LINE__)
                                             .Format({win::ApplicationInfo_t::Get().GetProductName(), L"VMAPSUPP.PDB"},
                                                     __FILE__, __LINE__) +
                                         (c.text == 8423 ? L"\n\n" + folder + L": " +
                                                               win::GetSystemMessage(win::ErrorDiskFull)
                                                         : std::wstring()));
        EXPECT_EQ(asked.back().type, tui::MbIconError);
        EXPECT_EQ(Calls().back(), L"Close");
        EXPECT_FALSE(fs::exists(Queue() / "VMAPSUPP.PDB"));
        EXPECT_TRUE(QueueFilesGone());
    }
    // Another code is a failure to report.
    desktop.Desktop().SetFault("instaide.103", "-7");
    const std::size_t asked = box.GetAsked().size();
    Send(Text(8116));
    EXPECT_EQ(box.GetAsked().size(), asked);
    EXPECT_EQ(reports->Get().size(), 1u);
    EXPECT_NE(reports->Get().back().message.find(L"-7"), std::wstring::npos);
    desktop.Desktop().SetFault("instaide.103", "");

    tooLarge = true;
    built = false;
    Send(Text(8116));
    EXPECT_EQ(box.GetAsked().back().text, win::ResourceString_t(8438, __FILE__, __LINE__)
                                              .Format1(win::ApplicationInfo_t::Get().GetProductName(), __FILE__,
                                                       __LINE__));
    EXPECT_FALSE(built);

    // A damaged product met while the set is sized is told as the build
    // tells it, not as an error report.
    tooLarge = false;
    damaged = true;
    const std::size_t reported = reports->Get().size();
    Send(Text(8116));
    EXPECT_EQ(box.GetAsked().back().text, L"There is a problem with your \nCoast Charts installation.\n\nPlease "
                                          L"re-install the product and try again.");
    EXPECT_EQ(reports->Get().size(), reported);
    EXPECT_FALSE(built);
}

// A folder that cannot be written to, as root too: for root a read-only
// bind mount of it (in a mount namespace of the test's own, which the
// transfer's threads, started later, share), else a mode without write.
class ReadOnlyFolder_t {
public:
    explicit ReadOnlyFolder_t(const fs::path& folder) : m_folder(folder) {
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            return;
        }
        static const bool s_private = ::unshare(CLONE_NEWNS) == 0 &&
                                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        m_mounted = s_private && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted &&
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            ADD_FAILURE() << "no read-only mount: " << std::strerror(errno);
        }
        EXPECT_TRUE(m_mounted) << "no mount namespace of the test's own: " << std::strerror(errno);
    }
    ~ReadOnlyFolder_t() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        } else {
            fs::permissions(m_folder, fs::perms::owner_all);
        }
    }
    ReadOnlyFolder_t(const ReadOnlyFolder_t&) = delete;
    ReadOnlyFolder_t& operator=(const ReadOnlyFolder_t&) = delete;

    // What writing into it fails with.
    static int Reason() { return ::geteuid() == 0 ? EROFS : EACCES; }

private:
    fs::path m_folder;
    bool m_mounted = false;
};

// A queue that cannot take the map set - its disk full, the user's folder or
// the queue folder gone or a file in its place, the queue folder not
// writable - is told as a map set that could not be placed, with a line
// naming the folder at fault and why. A map set that waited stays queued,
// and no part of the new one is left in the queue.
TEST_F(DvxPalmXferThread, AQueueThatCannotTakeTheMapSetIsToldWithItsFolder) {
    const fs::path folder = desktop.GetPath() / "palm" / "hotsync" / "AnnA";
    const fs::path slot = Queue() / "Slot3";
    const auto fileInPlace = [](const fs::path& path) {
        fs::remove_all(path);
        std::ofstream(path) << "x";
    };
    std::unique_ptr<ReadOnlyFolder_t> readOnly;
    struct Case_t {
        const char* what;
        std::function<void()> prepare;
        fs::path named;
        int reason;
        bool earlier;
        bool card = false;
    };
    const Case_t cases[] = {
        {"the disk full, an earlier map set waiting",
         [&] {
             std::ofstream(Queue() / "VMAPSUPP.PDB") << "earlier";
             desktop.Desktop().SetFault("hotsync.room", "1000");
         },
         Queue(), ENOSPC, true},
        {"the disk full", [&] { desktop.Desktop().SetFault("hotsync.room", "1000"); }, Queue(), ENOSPC, false},
        {"the user's folder gone", [&] { fs::remove_all(folder); }, folder, ENOENT, false},
        {"a file in the user's folder's place", [&] { fileInPlace(folder); }, folder, ENOTDIR, false},
        {"a file in the queue folder's place", [&] { fileInPlace(Queue()); }, Queue(), ENOTDIR, false},
        {"the queue folder not writable", [&] { readOnly = std::make_unique<ReadOnlyFolder_t>(Queue()); }, Queue(),
         ReadOnlyFolder_t::Reason(), false},
        {"a file in the card's queue folder's place", [&] { fileInPlace(slot); }, slot, ENOTDIR, false, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(Queue());
        c.prepare();
        std::ofstream(image) << "old";
        const std::size_t asked = box.GetAsked().size();
        Send(c.card ? L"Card" : Text(8116));
        readOnly.reset();
        ASSERT_EQ(box.GetAsked().size(), asked + 1);
        const std::wstring expected =
            win::ResourceString_t(8423, __FILE__, __LINE__)
                .Format({win::ApplicationInfo_t::Get().GetProductName(), c.card ? L"VMAPSUPP.IMG" : L"VMAPSUPP.PDB"},
                        __FILE__, __LINE__) +
            L"\n\n" + win::WidePath(c.named) + L": " + win::GetSystemMessage(win::ErrorFromErrno(c.reason));
        EXPECT_EQ(box.GetAsked().back().text, expected);
        EXPECT_EQ(box.GetAsked().back().type, tui::MbIconError);
        EXPECT_EQ(Calls().back(), L"Close");
        EXPECT_TRUE(reports->Get().empty());
        EXPECT_TRUE(QueueFilesGone());
        if (!c.card && fs::is_directory(Queue())) {
            EXPECT_EQ(desktop.Desktop().GetQueue("AnnA"),
                      c.earlier ? std::vector<std::string>{"VMAPSUPP.PDB"} : std::vector<std::string>{});
            if (c.earlier) {
                EXPECT_EQ(Read(Queue() / "VMAPSUPP.PDB"), "earlier");
            }
        }
        desktop.Desktop().SetFault("hotsync.room", "");
    }
}

TEST_F(DvxPalmXferThread, ACancelDuringTheBuildEndsQuietlyAndLeavesNothing) {
    cancel = true;
    Send(Text(8116));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Called(L"Close"));
    EXPECT_FALSE(Called(L"ShowComplete"));
    EXPECT_TRUE(QueueFilesGone());
    EXPECT_TRUE(!fs::exists(Queue()) || fs::is_empty(Queue()));
}

}  // namespace

namespace {

// Two sends to the Palm layer from two processes - two runs of one user, or
// two users - on one desktop in a folder open to both, whose HotSync users
// Ann and Bob both may write. The first send, in this process, stops as its
// install queue is asked to take its file, and the other send runs then,
// from start to end, in a process of its own (as the user nobody where
// asked). Each send's stand-in build writes an image of its own bytes.
class PalmTwoSends : public ::testing::Test {
protected:
    // The desktop, whose queueing calls a step of the test first.
    class PausingDesktop_t : public pdasim::PalmDesktop_t {
    public:
        std::int32_t InstAideQueue(const char* user, const char* path) override {
            if (onQueue) {
                onQueue();
            }
            return PalmDesktop_t::InstAideQueue(user, path);
        }
        std::function<void()> onQueue;
    };

    // What the other send was told, and whether it built.
    struct Other_t {
        std::vector<std::wstring> told;
        bool completed = false;
        bool built = false;
    };

    PalmTwoSends() {
        char pattern[] = "/tmp/skyferry-palm-sends-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_base = pattern;
        }
        fs::permissions(m_base, static_cast<fs::perms>(0755));
        ::setenv("VORLIX_PDA_DIR", m_base.c_str(), 1);
        m_desktop.emplace();
        m_desktop->Install();
        m_desktop->AddUser({7, "Ann", "AnnA"});
        m_desktop->AddUser({8, "Bob", "BobB"});
        for (const char* user : {"AnnA", "BobB"}) {
            fs::create_directories(m_desktop->GetHotSyncRoot() / user);
            fs::permissions(m_desktop->GetHotSyncRoot() / user, static_cast<fs::perms>(0777));
        }
        for (const auto& entry : fs::recursive_directory_iterator(m_base)) {
            if (!entry.is_directory() || entry.path().parent_path() != m_desktop->GetHotSyncRoot()) {
                fs::permissions(entry.path(), static_cast<fs::perms>(entry.is_directory() ? 0755 : 0644));
            }
        }
        // The images the stand-in build writes, open to both users.
        for (const char* image : {"image-A", "image-B"}) {
            std::ofstream(m_base / image) << "";
            fs::permissions(m_base / image, static_cast<fs::perms>(0666));
        }
        m_previousDesktop = plm::GetDesktop();
        plm::SetDesktop(&*m_desktop);
        dvx::PalmXferThread_t::Services_t services;
        services.estimate = [](const wdb::Database_t&, const std::wstring&) { return 1000u; };
        services.freeSpace = [](const std::wstring&) { return GiB; };
        services.build = [this](tui::MessageBoxIntf_t&, thr::Progress_t&, const win::Event_t&,
                                dvx::MapImagePhaseChangeIntf_t&, const std::wstring& path, const wdb::Database_t&,
                                const std::wstring&, std::uint64_t) {
            m_built = true;
            std::ofstream(win::HostPath(path), std::ios::binary | std::ios::trunc) << Image(m_tag);
        };
        dvx::PalmXferThread_t::SetServices(services);
        m_libraries.emplace();
    }
    ~PalmTwoSends() override {
        m_libraries.reset();
        dvx::PalmXferThread_t::SetServices({});
        plm::SetDesktop(m_previousDesktop);
        ::unsetenv("VORLIX_PDA_DIR");
        fs::remove_all(m_base);
    }

    static std::string Image(char tag) { return std::string(20000, tag) + std::string(1, tag) + "-image"; }

    // A send of the tag's image to the user's main memory, in this process.
    bool Send(char tag, const std::wstring& user, dvx::test::WorkerSide_t& side) {
        m_tag = tag;
        m_built = false;
        const fs::path image = m_base / (std::string("image-") + tag);
        auto job = std::make_shared<dvx::PalmXferJob_t>();
        job->database = std::make_shared<const wdb::Database_t>(L"WPT", 10);
        job->codes = {0};
        job->tempPath = win::WidePath(image);
        job->userName = user;
        job->location = Text(8116);
        side.Run(&dvx::PalmXferThread_t::Entry, job);
        return side.Called(L"ShowComplete") && !side.Called(L"Close");
    }

    // A process that, once the returned step is taken, sends B's image to
    // the user and gives back what it was told.
    std::function<Other_t()> OtherSend(const std::wstring& user, bool asNobody) {
        std::function<std::vector<std::string>()> other = testsupport::StepLater(
            [this, user] {
                dvx::test::WorkerSide_t side;
                const bool completed = Send('B', user, side);
                std::string out = std::string(completed ? "completed" : "ended") + (m_built ? " built\n" : "\n");
                for (const std::wstring& text : side.Messages()) {
                    out += glo::WideToNarrow(text, glo::Utf8CodePage) + "\n";
                }
                for (const auto& report : side.reports->Get()) {
                    out += "report: " + glo::WideToNarrow(report.message, glo::Utf8CodePage) + "\n";
                }
                return out;
            },
            asNobody);
        return [other] {
            const std::vector<std::string> lines = other();
            Other_t seen;
            if (lines.empty()) {
                seen.told.push_back(L"the other send ended without a word");
                return seen;
            }
            seen.completed = lines[0].rfind("completed", 0) == 0;
            seen.built = lines[0].find(" built") != std::string::npos;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                seen.told.push_back(glo::NarrowToWide(lines[i], glo::Utf8CodePage, true));
            }
            return seen;
        };
    }

    // Whose image the user's queue holds whole now, at the end of its
    // database: 'A' or 'B', '?' for anything else, '-' for nothing.
    char Queued(const char* subfolder) const {
        const std::string pdb = Read(m_desktop->GetHotSyncRoot() / subfolder / "Install" / "VMAPSUPP.PDB");
        const std::size_t size = Image('A').size();
        if (pdb.empty()) {
            return '-';
        }
        for (const char tag : {'A', 'B'}) {
            if (pdb.size() >= size && pdb.compare(pdb.size() - size, size, Image(tag)) == 0) {
                return tag;
            }
        }
        return '?';
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_base;
    std::optional<PausingDesktop_t> m_desktop;
    plm::DesktopIntf_t* m_previousDesktop = nullptr;
    std::optional<plm::Libraries_t> m_libraries;
    char m_tag = 'A';
    bool m_built = false;
};

// Two runs of one user send to two handhelds at once: each send's queue
// file is its own, so each queue gets its own map set and both are told
// complete.
TEST_F(PalmTwoSends, TwoRunsOfOneUserKeepTheirQueueFilesApart) {
    std::function<Other_t()> other = OtherSend(L"Bob", false);
    std::optional<Other_t> seen;
    m_desktop->onQueue = [&] {
        if (!seen) {
            seen = other();
        }
    };
    dvx::test::WorkerSide_t side;
    EXPECT_TRUE(Send('A', L"Ann", side));
    EXPECT_TRUE(side.Messages().empty());
    EXPECT_TRUE(side.reports->Get().empty());
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->completed);
    EXPECT_TRUE(seen->told.empty()) << glo::WideToNarrow(seen->told.empty() ? L"" : seen->told[0], glo::Utf8CodePage);
    EXPECT_EQ(Queued("AnnA"), 'A');
    EXPECT_EQ(Queued("BobB"), 'B');
}

// Two sends to one handheld at once, from two runs of one user or from two
// users: the user's install queue is held from the estimate to the
// queueing, so the second is told that it is in use and builds nothing, and
// the queue holds the first send's map set whole.
TEST_F(PalmTwoSends, ASecondSendToOneHandheldIsToldTheQueueIsInUse) {
    const bool twoUsers = ::geteuid() == 0;
    for (const bool asNobody : {false, twoUsers}) {
        SCOPED_TRACE(asNobody ? "two users" : "two runs of one user");
        std::function<Other_t()> other = OtherSend(L"Ann", asNobody);
        std::optional<Other_t> seen;
        m_desktop->onQueue = [&] {
            if (!seen) {
                seen = other();
            }
        };
        dvx::test::WorkerSide_t side;
        EXPECT_TRUE(Send('A', L"Ann", side));
        m_desktop->onQueue = nullptr;
        EXPECT_TRUE(side.Messages().empty());
        ASSERT_TRUE(seen.has_value());
        EXPECT_FALSE(seen->completed);
        EXPECT_FALSE(seen->built);
        EXPECT_EQ(seen->told, std::vector<std::wstring>{L"The install queue of the handheld Ann is in use by another "
                                                         L"transfer. Please wait until that transfer has finished, "
                                                         L"then try again."});
        EXPECT_EQ(Queued("AnnA"), 'A');
        // The hold went with the send.
        EXPECT_FALSE(fs::exists(m_desktop->GetHotSyncRoot() / "AnnA" / "vorlix-transfer.lock"));
    }
}

}  // namespace
