// unity: alone (file-local names that another source of its target defines too)
// The image workers as a dialog starts them: a worker thread whose dialog,
// message box and fatal reporter are served on this thread through the
// cross-thread calls, and the simulated unit on USB (its device file) and on a
// serial port (a pseudo-terminal).
#include "BIO_ImageThreads.h"
#include "BIO_TestImages.h"
#include "TEST_SmallDisk.h"
#include "DEVSIM_ScopedFolder.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "ERR_FatalDialogRef.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using bio::test::ReadFile;
using bio::test::UnitImage;

class ProgramTexts_t : public ::testing::Environment {
public:
    // Expected boxes below are built from the same resource texts, so the texts have to be
    // selected before any test runs.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};
// Registered during static initialisation and from then on owned by GoogleTest. Nothing reads the
// pointer.
[[maybe_unused]] const auto* const programTexts = ::testing::AddGlobalTestEnvironment(new ProgramTexts_t);

// The recording dialog, with a hook on every progress step.
class HookedDialog_t : public tui::test::RecordingProgressDlg_t {
public:
    // The step is recorded first, so a hook that looks at the calls already sees it. The hook runs
    // on the thread that serves the dialog, which is the test's own, not on the worker.
    void SetPosition(std::uint32_t position) override
    {
        RecordingProgressDlg_t::SetPosition(position);
        if (onPosition) {
            onPosition();
        }
    }

    // The calls since the last Mark.
    void Mark() { m_mark = GetCalls().size(); }
    std::vector<std::wstring> Calls() const
    {
        // The list is copied once so that both iterators belong to the same vector.
        const auto all = GetCalls();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(m_mark), all.end());
    }

    // Stays in place for later runs until replaced, so whatever it captures must outlive the last
    // run that reports progress.
    std::function<void()> onPosition;

private:
    std::size_t m_mark = 0;
};

// A test plugs in a unit, fills a start record with one link, and calls Run. The worker reaches
// the dialog, message box and fatal reporter by class and number; its calls arrive at the loop,
// which hands them to the server and so to the recorders. When Run returns the worker has ended,
// and the recorders, the files and the unit can be examined.
class BioWorkers : public ::testing::Test {
protected:
    BioWorkers()
    {
        // Registered under number 1 of their classes. The access point is given the addresses of
        // these members, so they have to stay where they are for as long as a worker may call.
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
        fs::create_directories(Out());
    }

    // The edit is applied before the unit is created, so a fault or product id is in force from
    // the first frame. Tracing is switched on for SentIds, which reads the trace file.
    void Plug(const std::function<void(gpssim::UnitEntry_t&)>& edit = {})
    {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.trace = true;
        if (edit) {
            edit(entry);
        }
        gpssim::CreateUnit("unit", entry, true);
    }

    // The unit's entry must exist before the serial side is opened on it, hence Plug first.
    void PlugSerial(const std::function<void(gpssim::UnitEntry_t&)>& edit = {})
    {
        Plug(edit);
        serial = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
    }

    // Fills the USB field alone. A start record must name exactly one link, so a test calls either
    // this or OnSerial for a record; the last test shows what happens otherwise.
    void OnUsb(bio::UnitLinkArgs_t& args) const { args.devicePath = std::wstring(L"\\\\.\\unit"); }
    void OnSerial(bio::UnitLinkArgs_t& args, std::uint32_t rate) const
    {
        const std::string& port = serial->GetPortPath();
        // Widened character by character, which is right for a plain ASCII path such as a
        // pseudo-terminal's.
        args.portName = std::wstring(port.begin(), port.end());
        args.baudRate = rate;
    }

    // Starts the worker as its dialog does and serves its calls to the end.
    template <typename Args>
    void Run(thr::UIThread_t::Procedure_t procedure, const Args& args)
    {
        // The start record is copied into shared storage, so the caller's may change after the
        // run. The worker is assigned before the loop starts, so a progress hook can already use
        // it, as the cancel test does.
        worker = std::make_unique<thr::UIThread_t>(procedure, loop.GetWindow(), dio::CallMessage,
                                                   std::make_shared<Args>(args));
        // The loop has to run while the worker does, because the worker's dialog calls are served
        // here. It returns once the worker's handle is signalled.
        loop.RunUntil(worker->GetHandle());
    }

    // Stores the images and then reads the list back over a link of its own, so the tests pass on
    // entries as the unit reports them, not ones made by hand.
    bio::ImageList_t Put(const std::vector<gpssim::SimImage_t>& images)
    {
        for (const auto& image : images) {
            gpssim::PutImage(gpssim::EntryPath("unit"), image);
        }
        win::Event_t abort{true, false};
        gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
        bio::Channel_t channel(link);
        return channel.GetImageList();
    }

    // Boxes since boxMark. Unlike the dialog's Mark, this mark is a plain member that a test moves
    // by itself, and the two have to be moved together when both are looked at.
    std::vector<tui::test::AskedBox_t> Asked() const
    {
        const auto all = box.GetAsked();
        return std::vector<tui::test::AskedBox_t>(all.begin() + static_cast<std::ptrdiff_t>(boxMark), all.end());
    }

    fs::path Out() const { return folder.GetPath() / "out"; }

    // Completion must be followed by Close and nothing else. The size test comes first because the
    // second-last call is read by index.
    bool Completed() const
    {
        const auto calls = dialog.Calls();
        return calls.size() >= 2 && calls[calls.size() - 2] == L"ShowComplete" && calls.back() == L"Close";
    }
    // Matches a call with its arguments as recorded, for example the name, the item number and the
    // text of SetItemText.
    bool Has(const std::wstring& call) const
    {
        const auto calls = dialog.Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The frame ids the program sent the unit, from the unit's trace.
    std::multiset<int> SentIds() const
    {
        // A trace line is a sender, a frame id and the rest, which getline consumes so that the
        // next read starts on a new line. A multiset keeps repeated ids, so a test can compare how
        // often a frame was sent before and after a run.
        std::multiset<int> ids;
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
        std::string who;
        int id = 0;
        std::string rest;
        while (in >> who >> id && std::getline(in, rest)) {
            if (who == "pc") {
                ids.insert(id);
            }
        }
        return ids;
    }

    // The order of these members matters: each is built from those above it, from the recorders
    // through their references, the access point and the server to the loop. The worker comes
    // after them and is destroyed before them, so it does not outlive what it calls.
    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> serial;
    HookedDialog_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    // Messages other than CallMessage are dropped; the server alone answers the worker's calls.
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    std::unique_ptr<thr::UIThread_t> worker;
    std::size_t boxMark = 0;
};

// Sixteen pixels of two bits fill the four bytes of a row, so three rows make the 12 raw bytes,
// sent as three pieces of four.
gpssim::SimScreen_t SmallScreen()
{
    gpssim::SimScreen_t screen;
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 2;
    screen.pixelsPerRow = 16;
    screen.rows = 3;
    screen.raw.assign(12, 0xE4);
    screen.pieceSize = 4;
    return screen;
}

TEST_F(BioWorkers, ScreenShotOverUsbAndOverSerialAtTheConfiguredRate)
{
    // USB comes first and has no hook. The hook set in the serial round refers to that round's own
    // rates, which are gone when the round ends, so a round after it would need a hook of its own.
    for (const bool onSerial : {false, true}) {
        SCOPED_TRACE(onSerial ? "serial" : "usb");
        dialog.Mark();
    boxMark = box.GetAsked().size();
        std::vector<std::uint32_t> rates;
        if (onSerial) {
            PlugSerial([](gpssim::UnitEntry_t& e) { e.productId = 48; });
            // Samples the rate the unit is working at each time the dialog is told of progress,
            // that is, while the transfer is under way.
            dialog.onPosition = [&] { rates.push_back(serial->GetRate()); };
        } else {
            Plug([](gpssim::UnitEntry_t& e) { e.productId = 48; });
        }
        // The screen is stored after the unit is plugged in, because plugging creates the unit
        // afresh in each round.
        gpssim::PutScreen(gpssim::EntryPath("unit"), SmallScreen());
        Bytes header;
        Bytes bits;
        bio::GpsScreenShotThread_t::Args_t args;
        args.header = &header;
        args.bits = &bits;
        onSerial ? OnSerial(args, 38400) : OnUsb(args);
        Run(&bio::GpsScreenShotThread_t::ThreadProc, args);

        // Forty bytes of header and four colours of four bytes. The raw pixels have two bits, but
        // a bitmap row of 16 pixels takes 8 bytes, so they are widened to four bits each.
        EXPECT_EQ(header.size(), 40u + 16u);
        EXPECT_EQ(bits.size(), 8u * 3u);
        EXPECT_TRUE(Completed());
        // A screenshot cannot be cancelled halfway, so Cancel has to be disabled before any other
        // call reaches the dialog.
        EXPECT_EQ(dialog.Calls().front(), L"DisableCancel");
        EXPECT_TRUE(Asked().empty());
        EXPECT_TRUE(reports->Get().empty());
        if (onSerial) {
            // Every piece came at the configured rate; the unit is back at 9600.
            ASSERT_FALSE(rates.empty());
            EXPECT_EQ(*std::min_element(rates.begin(), rates.end()), 38400u);
            EXPECT_EQ(serial->GetRate(), 9600u);
        }
    }
}

TEST_F(BioWorkers, ImageReceivedAndSentBackIsTheUnitsOwnAgain)
{
    Plug();
    // Ten rows of nine pixels: 36 bits a row round up to 8 bytes, so the padding at the end of a
    // row is exercised as well.
    const auto original = UnitImage(3, "Logo", 10, 9);
    const bio::ImageList_t list = Put({original});
    bio::GpsSingleXferThread_t::Args_t args;
    OnUsb(args);
    // Direction 1 receives from the unit into the file; 0, further down, sends the file to the
    // unit.
    args.direction = 1;
    args.image = list[0];
    args.fileName = (Out() / "Logo.bmp").wstring();
    Run(&bio::GpsSingleXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(Has(L"SetItemText 5882 " + win::ResourceText(bio::text::ReceivingBitmap)));
    const Bytes file = ReadFile(Out() / "Logo.bmp");
    // A bitmap file starts with 14 bytes of file header and 40 of info header, so anything beyond
    // 54 is colours and pixels.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');

    // The unit's image changes; sending the file brings the received one back.
    gpssim::SimImage_t blank = original;
    // Only the pixels are cleared. Size, depth and palette stay, so the file received before still
    // fits the image, and a send that did nothing would leave the zeros to be found.
    std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
    gpssim::PutImage(gpssim::EntryPath("unit"), blank);
    dialog.Mark();
    boxMark = box.GetAsked().size();
    args.direction = 0;
    Run(&bio::GpsSingleXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(Has(L"SetItemText 5882 " + win::ResourceText(bio::text::SendingBitmap)));
    // The whole image is compared, so its description and palette must survive the round trip as
    // well as its pixels.
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), original);
    EXPECT_TRUE(Asked().empty());
}

TEST_F(BioWorkers, ImageListOverSerialReceivesAllThenRefusesAListWithMissingFiles)
{
    PlugSerial();
    const bio::ImageList_t list =
        Put({UnitImage(1, "One", 4, 4), UnitImage(2, "Two", 5, 4), UnitImage(3, "Three", 6, 4)});
    std::vector<std::uint32_t> rates;
    // Filled on this thread from the served dialog calls, so it can be read after Run without a
    // lock.
    dialog.onPosition = [&] { rates.push_back(serial->GetRate()); };
    bio::GpsXferThread_t::Args_t args;
    OnSerial(args, 19200);
    args.direction = 1;
    args.images = list;
    args.folder = Out().wstring();
    Run(&bio::GpsXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Completed());
    for (const char* name : {"One", "Two", "Three"}) {
        EXPECT_TRUE(fs::exists(Out() / (std::string(name) + ".bmp"))) << name;
    }
    ASSERT_FALSE(rates.empty());
    // The lowest sample is compared, so a single step at another, slower rate is enough to fail.
    EXPECT_EQ(*std::min_element(rates.begin(), rates.end()), 19200u);
    EXPECT_EQ(serial->GetRate(), 9600u);

    // One.bmp stays, so the list is part good and part missing.
    fs::remove(Out() / "Two.bmp");
    fs::remove(Out() / "Three.bmp");
    // Taken after the receiving run, so the difference later is due to the sending run alone.
    const auto sentBefore = SentIds();
    dialog.Mark();
    boxMark = box.GetAsked().size();
    args.direction = 0;
    Run(&bio::GpsXferThread_t::ThreadProc, args);
    ASSERT_EQ(Asked().size(), 1u);
    // Both missing files share a single box, in list order, each on a line of its own behind a
    // tab, so the user need not retry to learn of the second.
    const std::wstring lines =
        L"\t" + (Out() / "Two.bmp").wstring() + L"\n\t" + (Out() / "Three.bmp").wstring() + L"\n";
    EXPECT_EQ(Asked()[0].text,
              win::ResourceString_t(bio::text::IncompatibleImages, __FILE__, __LINE__).Format1(lines, __FILE__, __LINE__) +
                  win::ResourceText(bio::text::CompatibilitySteps));
    EXPECT_FALSE(Has(L"ShowComplete"));
    EXPECT_EQ(dialog.Calls().back(), L"Close");
    const auto sentAfter = SentIds();
    // The whole list is checked before anything is written: One.bmp is there and would fit, yet it
    // is not sent either.
    EXPECT_EQ(sentAfter.count(881), sentBefore.count(881));  // no image was opened for writing
    EXPECT_EQ(serial->GetRate(), 9600u);
}

TEST_F(BioWorkers, SilentUnitIsReportedByItsLinkAndTheRateStillGoesBack)
{
    // The same silence has to be told with the advice that suits the link, since the steps for a
    // USB cable and a serial port differ.
    struct Case_t {
        bool onSerial;
        std::uint32_t text;
    };
    for (const Case_t& c : {Case_t{false, bio::text::UsbNoResponse}, Case_t{true, bio::text::SerialNoResponse}}) {
        SCOPED_TRACE(c.onSerial ? "serial" : "usb");
        dialog.Mark();
    boxMark = box.GetAsked().size();
        // The unit leaves frame 882 unanswered and behaves normally otherwise, so Put can still
        // read the image list and the failure falls within the transfer.
        const auto silent = [](gpssim::UnitEntry_t& e) { e.faults.silent = {882}; };
        c.onSerial ? PlugSerial(silent) : Plug(silent);
        const bio::ImageList_t list = Put({UnitImage(3, "Logo", 10, 9)});
        const fs::path file = Out() / "Logo.bmp";
        // The temporary stream closes at the end of the statement, so the old contents are on disk
        // before the worker starts.
        std::ofstream(file) << "old";
        bio::GpsSingleXferThread_t::Args_t args;
        c.onSerial ? OnSerial(args, 38400) : OnUsb(args);
        args.direction = 1;
        args.image = list[0];
        args.fileName = file.wstring();
        Run(&bio::GpsSingleXferThread_t::ThreadProc, args);
        ASSERT_EQ(Asked().size(), 1u);
        EXPECT_EQ(Asked()[0].text, win::ResourceText(c.text));
        EXPECT_EQ(Asked()[0].type, 0u);
        EXPECT_FALSE(Has(L"ShowComplete"));
        EXPECT_EQ(dialog.Calls().back(), L"Close");
        // A receive that fails must leave an existing file as it was; opening it for writing too
        // early would already have emptied it.
        EXPECT_EQ(ReadFile(file), (Bytes{'o', 'l', 'd'}));
        if (c.onSerial) {
            // The rate must be put back on the way out of a failure too, or the unit would stay at
            // 38400 and the next program to open the port at 9600 could not talk to it.
            EXPECT_EQ(serial->GetRate(), 9600u);
        }
    }
}

// Over USB as a user meets them: images of one name and names no file can
// have come in under files of their own and go back each to its image; an
// image the unit ends early is a communication error with nothing written;
// a disk that fills is told with the file and the reason, and the images
// after it, never fetched, by name, never as a fatal error.
TEST_F(BioWorkers, AListOfOddNamesGoesBothWaysAndWhatCannotBeKeptIsToldOverUsb)
{
    Plug();
    // The two images called Logo differ in size, 6 by 6 and 7 by 5, so if their files were
    // exchanged on the way back the result would not match.
    const std::vector<gpssim::SimImage_t> originals = {UnitImage(1, "Logo", 6, 6), UnitImage(2, "Logo", 7, 5),
                                                       UnitImage(3, "a/b", 5, 5), UnitImage(4, "..", 4, 4)};
    const bio::ImageList_t list = Put(originals);
    bio::GpsXferThread_t::Args_t args;
    OnUsb(args);
    args.direction = 1;
    args.images = list;
    args.folder = Out().wstring();
    Run(&bio::GpsXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Completed());
    // The second Logo gets a number, the slash becomes an underscore, and so do both dots of the
    // name that would otherwise mean the parent folder.
    for (const char* name : {"Logo.bmp", "Logo (2).bmp", "a_b.bmp", "__.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(Out() / name)) << name;
    }
    // Taken by value, so blanking does not touch the originals compared with below.
    for (gpssim::SimImage_t blank : originals) {
        std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
        gpssim::PutImage(gpssim::EntryPath("unit"), blank);
    }
    dialog.Mark();
    args.direction = 0;
    Run(&bio::GpsXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Completed());
    for (const auto& original : originals) {
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), original.id), original) << original.id;
    }
    EXPECT_TRUE(Asked().empty());

    // The unit ends every image after 20 of its bytes.
    gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    entry.faults.imageEndAfter = 20;
    gpssim::SetUnit("unit", entry);
    dialog.Mark();
    bio::GpsSingleXferThread_t::Args_t single;
    OnUsb(single);
    single.direction = 1;
    single.image = list[0];
    single.fileName = (Out() / "Short.bmp").wstring();
    Run(&bio::GpsSingleXferThread_t::ThreadProc, single);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0].text, win::ResourceText(bio::text::CommunicationsError));
    EXPECT_FALSE(Has(L"ShowComplete"));
    // Nothing may be left under the target name, since a cut-off file could pass for a whole
    // image.
    EXPECT_FALSE(fs::exists(Out() / "Short.bmp"));
    // The fault is lifted before the disk part, which needs complete images to fill the disk.
    entry.faults.imageEndAfter.reset();
    gpssim::SetUnit("unit", entry);

    // The skip leaves the test here; the checks above have already been made and still count.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a full disk of the test's own needs root";
    }
    // A file system of two pages, in a mount namespace of the test's own:
    // two images fit, the third does not.
    const fs::path small = folder.GetPath() / "small";
    fs::create_directories(small);
    // Declared in the test body, so it goes before the fixture's folder, inside which it is
    // mounted.
    const testsupport::SmallDisk_t disk(small, "size=8k");
    ASSERT_TRUE(disk.IsMounted());
    dialog.Mark();
    boxMark = box.GetAsked().size();
    args.direction = 1;
    args.folder = small.wstring();
    Run(&bio::GpsXferThread_t::ThreadProc, args);
    ASSERT_EQ(Asked().size(), 1u);
    // The expected reason is made from ENOSPC through the same system message the program uses, so
    // the test does not depend on its wording. The third file gets the reason; the fourth is
    // listed by name alone in a second text, because the transfer stopped before fetching it.
    const std::wstring line = L"\t" + (small / "a_b.bmp").wstring() + L": " +
                              win::GetSystemMessage(win::SetLastErrorFromErrno(ENOSPC)) + L"\n";
    EXPECT_EQ(Asked()[0].text, win::ResourceString_t(bio::text::ImagesNotSaved, __FILE__, __LINE__)
                                       .Format1(line, __FILE__, __LINE__) +
                                   L"\n" +
                                   win::ResourceString_t(bio::text::ImagesNotReceived, __FILE__, __LINE__)
                                       .Format1(L"\t" + (small / "__.bmp").wstring() + L"\n", __FILE__, __LINE__));
    EXPECT_FALSE(Has(L"ShowComplete"));
    EXPECT_EQ(dialog.Calls().back(), L"Close");
    EXPECT_TRUE(reports->Get().empty());
    // Files saved before the disk filled are kept.
    EXPECT_TRUE(fs::exists(small / "Logo (2).bmp"));
}

TEST_F(BioWorkers, CancelEndsTheTransferWithoutAWord)
{
    Plug();
    // Sixty rows of 32 bytes make 1920 bytes, so there is still something to stop after the first
    // progress step.
    const bio::ImageList_t list = Put({UnitImage(3, "Logo", 60, 60)});
    // Plays the user pressing Cancel, from within a served dialog call. It may fire at several
    // steps, and setting an event that is already set changes nothing.
    dialog.onPosition = [this] { win::SetEvent(worker->GetContext().GetStopEvent()); };
    bio::GpsSingleXferThread_t::Args_t args;
    OnUsb(args);
    args.direction = 1;
    args.image = list[0];
    args.fileName = (Out() / "Logo.bmp").wstring();
    Run(&bio::GpsSingleXferThread_t::ThreadProc, args);
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Has(L"ShowComplete"));
    EXPECT_FALSE(fs::exists(Out() / "Logo.bmp"));
}

TEST_F(BioWorkers, StartRecordWithBothOrNeitherLinkIsAnInternalError)
{
    Plug();
    const bio::ImageList_t list = Put({UnitImage(3, "Logo", 4, 4)});
    bio::GpsSingleXferThread_t::Args_t both;
    OnUsb(both);
    // With the device path already filled in, a port and rate make the record ambiguous. The
    // record named neither is left without any link.
    both.portName = std::wstring(L"/dev/null");
    both.baudRate = 9600u;
    bio::GpsSingleXferThread_t::Args_t neither;
    // Both records are filled in place through pointers and must fail alike.
    for (auto* args : {&both, &neither}) {
        args->direction = 1;
        args->image = list[0];
        args->fileName = (Out() / "Logo.bmp").wstring();
        dialog.Mark();
    boxMark = box.GetAsked().size();
        // The fatal reports have no mark, so the count before the run is kept and exactly one more
        // is expected.
        const auto before = reports->Get().size();
        Run(&bio::GpsSingleXferThread_t::ThreadProc, *args);
        ASSERT_EQ(reports->Get().size(), before + 1);
        // Close alone shows that the record is refused before any text or progress reaches the
        // dialog.
        EXPECT_EQ(dialog.Calls(), std::vector<std::wstring>{L"Close"});
    }
    EXPECT_TRUE(Asked().empty());
    EXPECT_FALSE(fs::exists(Out() / "Logo.bmp"));
}

}  // namespace
