// The finders of each connection kind over folders that stand in for drives,
// simulated card programmers, the maker's unit folders and the Waygo status
// file; and the kinds whose layers are not there finding nothing.

#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_AvtnCardProgrammer.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DataCardProgrammer.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DeviceProxy.h"
#include "DVX_DeviceSelection.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Drives.h"
#include "DVX_ProgrammerSelection.h"
#include "DVX_RemovableMedia.h"
#include "DVX_VorlixMassStorage.h"
#include "ERR_LogFile.h"
#include "GPSSIM_Units.h"
#include "IOA_Exception.h"
#include "IOU_Exception.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace dvx::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The drives of the machine are those of a volume table for the object's life.
class ScopedVolumeTable_t {
public:
    // The variable belongs to the whole process, and the destructor unsets it instead of restoring
    // an earlier value, so these objects must not be nested.
    explicit ScopedVolumeTable_t(const std::filesystem::path& table) {
        ::setenv("VORLIX_VOLUME_TABLE", table.c_str(), 1);
    }
    ~ScopedVolumeTable_t() {
        ::unsetenv("VORLIX_VOLUME_TABLE");
        // Drops the drives read from the table, so that a later test does not see folders of this
        // one.
        dvx::Drives_t::Get().Forget();
    }
};

// The default id 42 is the unit number that the tests expect back from GetUnitId.
std::string ValidDescription(const std::string& id = "42") {
    return Document(2, Model() + Id(id) + "<DisplayName>Trail Stick</DisplayName>" +
                           MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/GPX", "-"}))));
}

std::string NameOf(dvx::Device_t* device) { return Narrow(device->GetName()); }

// The non-fatal entries of the error-report log that name the file (other
// tests may log at the same time).
std::size_t NonFatalEntries(const std::filesystem::path& file) {
    // The log outlives a test run, so callers compare counts taken before and after a search
    // instead of expecting a fixed number.
    const std::string log = ReadFile(err::GetLogFilePath());
    std::size_t count = 0;
    for (std::size_t at = log.find("<Error>"); at != std::string::npos; at = log.find("<Error>", at + 1)) {
        // An entry without its closing tag runs to the end of the log, since substr clips the
        // length.
        const std::string entry = log.substr(at, log.find("</Error>", at) - at);
        // Both texts must stand in the same entry; the file's path in a neighbouring entry does
        // not count.
        if (entry.find(file.string()) != std::string::npos && entry.find("Nonfatal error log") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Four folders play drives: a readable unit, a plain card, a unit with an unreadable description
// and a floppy. A volume table gives them letters, but it takes effect only in tests that create a
// ScopedVolumeTable_t.
class DriveFinders : public ::testing::Test {
protected:
    void SetUp() override {
        m_scratch = ScratchFolder();
        m_stick = m_scratch / "media" / "stick";
        m_card = m_scratch / "media" / "card";
        m_broken = m_scratch / "media" / "broken";
        m_floppy = m_scratch / "media" / "floppy";
        WriteFile(m_stick / "Vorlix" / "VorlixDevice.xml", ValidDescription());
        std::filesystem::create_directories(m_card / "DCIM");
        // Puts the id before the model and has no mass storage part, unlike ValidDescription; the
        // tests count on this description not being readable.
        WriteFile(m_broken / "Vorlix" / "VorlixDevice.xml", Document(2, Id() + Model()));
        // The floppy carries a perfectly readable description, so its absence from the results can
        // only come from its drive being passed over.
        WriteFile(m_floppy / "Vorlix" / "VorlixDevice.xml", ValidDescription());
        // Columns are separated by tabs and the label may be missing. The root of G ends in a
        // slash and the others do not, yet DriveName expects a single slash for each of them.
        const std::string table = "# letter, type, root, label\n"
                                  "A\tremovable\t" + m_floppy.string() + "\n" +
                                  "C\tfixed\t/\n" +
                                  "E\tremovable\t" + m_stick.string() + "\tSTICK\n" +
                                  "F\tremovable\t" + m_card.string() + "\tCARD\n" +
                                  "G\tremovable\t" + m_broken.string() + "/\tODD\n";
        m_table = WriteFile(m_scratch / "volumes", table);
    }

    // Label "CARD" and root "/x/card" give "CARD (/x/card/)", the form in which the drive lists
    // name a drive.
    std::wstring DriveName(const std::string& label, const std::filesystem::path& root) {
        return Wide(label + " (" + root.string() + "/)");
    }

    std::filesystem::path m_scratch, m_stick, m_card, m_broken, m_floppy, m_table;
    devsim::ScopedDeviceFolder_t m_devices;
};

TEST_F(DriveFinders, FindAMassStorageUnitOnAFolderRegisteredAsARemovableDrive) {
    const ScopedVolumeTable_t volumes(m_table);
    const std::size_t logged = NonFatalEntries(m_broken);  // of earlier runs
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::FindDevices(devices, box, true);

    // Five rows give three devices: the floppy A and the fixed drive C are left out. The unit
    // comes first, then the plain drives by letter.
    ASSERT_EQ(devices.size(), 3u);
    auto* unit = dynamic_cast<dvx::VorlixMassStorage_t*>(devices[0]);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetName(), L"Trail Stick");
    EXPECT_EQ(unit->GetUnitId(), 42u);
    // The root is the drive letter with a colon; the folder behind it comes from GetDriveRoot,
    // which accepts a small letter as well.
    EXPECT_EQ(unit->GetRoot(), L"E:");
    EXPECT_EQ(unit->GetDisplayName(), DriveName("STICK", m_stick));
    EXPECT_EQ(unit->GetDeviceFilePath(), (m_stick / "Vorlix" / "VorlixDevice.xml").wstring());
    EXPECT_EQ(dvx::GetDriveRoot(L'e').Get(), m_stick.wstring() + L"/");

    auto* card = dynamic_cast<dvx::RemovableMedia_t*>(devices[1]);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetDriveLetter(), L'F');
    EXPECT_EQ(card->GetName(), DriveName("CARD", m_card));
    EXPECT_EQ(card->GetDataTypes(), (dvx::DataTypes_t{0, 1, 2, 3, 4, 5, 6, 7, 8, 23, 24}));

    // The unit whose description cannot be read is still a drive, after a warning.
    auto* odd = dynamic_cast<dvx::RemovableMedia_t*>(devices[2]);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->GetDriveLetter(), L'G');
    const std::wstring oddName = DriveName("ODD", m_broken);
    // ElementsAre also fixes the count: one warning, for drive G, and none for the drives that
    // read well.
    EXPECT_THAT(box.GetAsked(), ElementsAre(tui::test::AskedBox_t{
                                    L"There was a problem communicating with the Vorlix device " + oddName +
                                        L".  Communication with the device may continue with reduced "
                                        L"functionality.  \n\nPlease contact Vorlix customer support "
                                        L"for assistance.",
                                    tui::MbIconExclamation, 0, true}));
    EXPECT_EQ(NonFatalEntries(m_broken), logged + 1);

    // Renamed, the unit keeps its old name until it is found again.
    unit->SetName(L"Lake Stick");
    EXPECT_EQ(unit->GetName(), L"Trail Stick");
    // The search refills the list instead of adding to it, as the count of three shows, so the
    // pointers taken from it earlier are not used from here on.
    dvx::FindDevices(devices, box, false);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(NameOf(devices[0]), "Lake Stick");
    // Every search examines the drives again and logs the unreadable file again.
    EXPECT_EQ(box.GetAsked().size(), 2u);
    EXPECT_EQ(NonFatalEntries(m_broken), logged + 2);
}

// Both finders share the drive lists: the first Find after a reset examines the drives, and the
// other finder reuses what was found.
TEST_F(DriveFinders, DrivesAreExaminedOncePerSearch) {
    const ScopedVolumeTable_t volumes(m_table);
    dvx::VorlixMassStorageFinder_t units;
    dvx::RemovableMediaFinder_t drives;
    tui::test::RecordingMessageBox_t box;
    dvx::DeviceList_t devices;
    // Both are reset before either searches, so the lists are fresh for the first and still valid
    // for the second.
    units.Reset();
    drives.Reset();
    units.Find(devices, box);
    EXPECT_EQ(devices.size(), 1u);

    // Changed between the two finders of one search: the second keeps the lists.
    std::filesystem::remove_all(m_stick / "Vorlix");
    drives.Find(devices, box);
    // The unit on E from before, plus the plain drives F and G. Had the drives been examined
    // again, E would now appear a second time as a plain drive.
    EXPECT_EQ(devices.size(), 3u);

    devices.Clear();
    // Resetting one of the two finders is enough to have the drives examined anew.
    drives.Reset();
    units.Find(devices, box);
    drives.Find(devices, box);
    // With its description gone, E is a plain drive now, so the unit finder adds nothing and the
    // three are E, F and G.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(dynamic_cast<dvx::RemovableMedia_t*>(devices[0])->GetDriveLetter(), L'E');
}

TEST_F(DriveFinders, EnumerationSortsTheDrives) {
    const std::vector<afx::Volume_t> volumes = {
        {L'A', m_floppy.wstring() + L"/", afx::DriveRemovable, L"FLOPPY"},
        {L'C', L"/", afx::DriveFixed, L""},
        {L'E', m_stick.wstring() + L"/", afx::DriveRemovable, L"STICK"},
        {L'F', m_card.wstring() + L"/", afx::DriveRemovable, L"CARD"},
        {L'G', m_broken.wstring() + L"/", afx::DriveRemovable, L"ODD"},
        {L'H', L"/media/reader/", afx::DriveRemovable, L"READER"},
        {L'I', L"/media/locked/", afx::DriveRemovable, L"LOCKED"},
    };
    std::vector<std::wstring> looked;
    // Notes each path before answering, so that looks ending in an exception count as well.
    const auto probe = [&](const std::wstring& path) {
        looked.push_back(path);
        if (path.rfind(L"/media/reader/", 0) == 0) {
            // A drive without a medium is kept in a list of its own, whereas the plain file error
            // below drops the drive altogether.
            throw win::DeviceNotReadyError_t(__FILE__, __LINE__, path, win::ErrorNotReady);
        }
        if (path.rfind(L"/media/locked/", 0) == 0) {
            throw win::FileError_t(__FILE__, __LINE__, path);
        }
        return std::filesystem::exists(std::filesystem::path(path));
    };
    dvx::Drives_t& drives = dvx::Drives_t::Get();
    drives.Enumerate(volumes, probe);
    EXPECT_TRUE(drives.IsEnumerated());
    EXPECT_EQ(drives.GetWithDeviceFile(), (dvx::DriveMap_t{{L'E', L"STICK (" + m_stick.wstring() + L"/)"}}));
    EXPECT_EQ(drives.GetWithoutDeviceFile(), (dvx::DriveMap_t{{L'F', L"CARD (" + m_card.wstring() + L"/)"}}));
    EXPECT_EQ(drives.GetBadDeviceFile(), (dvx::DriveMap_t{{L'G', L"ODD (" + m_broken.wstring() + L"/)"}}));
    // Drive I, whose probe threw a file error, appears in none of the four lists.
    EXPECT_EQ(drives.GetNotReady(), (dvx::DriveMap_t{{L'H', L"READER (/media/reader/)"}}));
    // Floppies and fixed drives are never looked at; a description that
    // does not read is looked at again, to tell a damaged one from one gone.
    EXPECT_EQ(looked.size(), 6u);
    EXPECT_EQ(looked.front(), m_stick.wstring() + L"/Vorlix/VorlixDevice.xml");

    // The drive lists live in one shared object, so they are emptied before the next test.
    drives.Forget();
    EXPECT_FALSE(drives.IsEnumerated());
    EXPECT_THAT(drives.GetWithDeviceFile(), IsEmpty());
    EXPECT_THAT(drives.GetBadDeviceFile(), IsEmpty());
    EXPECT_THAT(drives.GetNotReady(), IsEmpty());
}

// A description the schemas pass but the reader cannot bind (a processing
// instruction inside a value), and a FIFO where the description belongs,
// cost only their own drives: each is a plain drive, told as damaged, and the
// search goes on to find the rest.
TEST_F(DriveFinders, ADamagedDescriptionOrAFifoLeavesOutThatUnitAlone) {
    const std::filesystem::path edited = m_scratch / "media" / "edited";
    const std::filesystem::path piped = m_scratch / "media" / "piped";
    // The processing instruction stands inside the Id element, ahead of its value 9; the rest is
    // built like ValidDescription.
    WriteFile(edited / "Vorlix" / "VorlixDevice.xml",
              Document(2, Model() + "<Id><?edited?>9</Id>" +
                              MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/GPX", "-"})))));
    std::filesystem::create_directories(piped / "Vorlix");
    const std::filesystem::path fifo = piped / "Vorlix" / "VorlixDevice.xml";
    // Opening a FIFO for reading normally blocks until a writer comes, so a search that simply
    // opened this path would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path table =
        WriteFile(m_scratch / "volumes-damaged", "E\tremovable\t" + m_stick.string() + "\tSTICK\n" +
                                                     "H\tremovable\t" + edited.string() + "\tEDITED\n" +
                                                     "I\tremovable\t" + piped.string() + "\tPIPED\n");
    const ScopedVolumeTable_t volumes(table);
    // Should the search wait on the FIFO, writers come after a while to end
    // every wait, so that the test fails rather than hangs.
    std::atomic<bool> done{false};
    // Set by the rescue thread and read after it is joined: true means that the search had the
    // FIFO open for reading.
    std::atomic<bool> waited{false};
    std::thread rescue([&] {
        for (int i = 0; !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // 250 rounds of 20 ms leave the search about five seconds before the first writer
            // comes.
            if (i >= 250) {
                // With O_NONBLOCK, opening for writing fails while nobody has the FIFO open for
                // reading, so a valid descriptor proves that a reader was there.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                waited = waited || writer >= 0;
                ::close(writer);
            }
        }
    });
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::FindDevices(devices, box, true);
    // Must precede the join, since the rescue thread loops until it sees this flag.
    done = true;
    rescue.join();
    EXPECT_FALSE(waited);

    ASSERT_EQ(devices.size(), 3u);
    EXPECT_NE(dynamic_cast<dvx::VorlixMassStorage_t*>(devices[0]), nullptr);
    // The two damaged drives follow the good unit in letter order, H before I.
    for (std::size_t k : {1u, 2u}) {
        auto* drive = dynamic_cast<dvx::RemovableMedia_t*>(devices[k]);
        ASSERT_NE(drive, nullptr) << k;
        EXPECT_EQ(drive->GetDriveLetter(), k == 1 ? L'H' : L'I');
    }
    const auto asked = box.GetAsked();
    ASSERT_EQ(asked.size(), 2u);
    // One warning for each damaged drive, in the same order, with the drive's name put into the
    // text of resource 8445.
    for (const auto& [at, name] : {std::pair{0, DriveName("EDITED", edited)}, std::pair{1, DriveName("PIPED", piped)}}) {
        EXPECT_EQ(asked[at].text,
                  win::ResourceString_t(8445, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__));
    }
}

// A unit pulled, or its description taken away, between the probe's look
// and the read of the description: a drive without one now, never told as a
// damaged one; a description that is there and damaged still is.
TEST_F(DriveFinders, ADescriptionGoneBetweenTheLookAndTheReadCountsAsNone) {
    const std::vector<afx::Volume_t> volumes = {
        {L'E', m_stick.wstring() + L"/", afx::DriveRemovable, L"STICK"},
        {L'G', m_broken.wstring() + L"/", afx::DriveRemovable, L"ODD"},
    };
    // Two ways to lose the unit: the description alone disappears, or the whole drive stops being
    // ready. Both must end in the same lists.
    for (const bool pulledWhole : {false, true}) {
        SCOPED_TRACE(pulledWhole ? "the unit pulled" : "the description taken away");
        // The probe of the previous round deleted the description, so it is written anew.
        WriteFile(m_stick / "Vorlix" / "VorlixDevice.xml", ValidDescription());
        // The look finds the file; then it goes before it is read, and a
        // drive pulled whole is not ready at a later look.
        int looks = 0;
        const auto probe = [&](const std::wstring& path) {
            // The counter moves only for paths on the stick, because && stops at the first false
            // operand. The first look sees 0 and passes; from the second on, a unit pulled whole
            // throws.
            if (path.rfind(m_stick.wstring(), 0) == 0 && looks++ > 0 && pulledWhole) {
                throw win::DeviceNotReadyError_t(__FILE__, __LINE__, path, win::ErrorNotReady);
            }
            // The answer is taken before the folder is removed, so the first look reports a file
            // that is already gone when Enumerate comes to read it.
            const bool found = std::filesystem::exists(std::filesystem::path(path));
            if (found && path.rfind(m_stick.wstring(), 0) == 0) {
                std::filesystem::remove_all(m_stick / "Vorlix");
            }
            return found;
        };
        dvx::Drives_t& drives = dvx::Drives_t::Get();
        const std::size_t logged = NonFatalEntries(m_stick);
        drives.Enumerate(volumes, probe);
        EXPECT_EQ(drives.GetWithoutDeviceFile(), (dvx::DriveMap_t{{L'E', L"STICK (" + m_stick.wstring() + L"/)"}}));
        // The damaged description on G is unaffected, which shows that the leniency towards E does
        // not cover files that are still there.
        EXPECT_EQ(drives.GetBadDeviceFile(), (dvx::DriveMap_t{{L'G', L"ODD (" + m_broken.wstring() + L"/)"}}));
        // A description that merely vanished must not leave an entry in the error log either.
        EXPECT_EQ(NonFatalEntries(m_stick), logged);
        // Empties the shared lists before the next round and before other tests.
        drives.Forget();
    }
}

// A unit pulled between the drive probe's read of its description and the
// building of its device (7 searches in 60 with units pulled and put back)
// is listed as the probe found it, and hides no other device of the search:
// no unit, no drive, and no word of a failed connection.
TEST_F(DriveFinders, AUnitPulledAfterTheProbeIsListedAsFoundAndHidesNoOther) {
    const std::filesystem::path lake = m_scratch / "media" / "lake";
    // Id 43 and its own display name tell this unit from the one on the stick.
    const std::string lakeDescription =
        Document(2, Model() + Id("43") + "<DisplayName>Lake Stick</DisplayName>" +
                        MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/GPX", "-"}))));
    const std::filesystem::path table =
        WriteFile(m_scratch / "volumes-pulled", "E\tremovable\t" + m_stick.string() + "\tSTICK\n" +
                                                    "F\tremovable\t" + m_card.string() + "\tCARD\n" +
                                                    "H\tremovable\t" + lake.string() + "\tLAKE\n");
    const ScopedVolumeTable_t volumes(table);
    // Pulls the units of the letters just before each one's device is built.
    class PullingFinder_t : public dvx::VorlixMassStorageFinder_t {
    public:
        explicit PullingFinder_t(std::wstring pulled) : m_pulled(std::move(pulled)) {}
        // Runs after the drives have been examined, so removing the description here falls between
        // the probe's read and the building of the device.
        glo::AutoPtr_t<dvx::Device_t> CreateDevice(wchar_t letter, const std::wstring& name,
                                                   const std::wstring& deviceFilePath) override {
            if (m_pulled.find(letter) != std::wstring::npos) {
                // Removes the Vorlix folder that holds the description, not the drive's root
                // folder.
                std::filesystem::remove_all(std::filesystem::path(deviceFilePath).parent_path());
            }
            return VorlixMassStorageFinder_t::CreateDevice(letter, name, deviceFilePath);
        }

    private:
        std::wstring m_pulled;
    };
    // Pulls no unit, the first, the last and then both, so a loss is tried before and after a unit
    // that stays.
    for (const std::wstring pulled : {L"", L"E", L"H", L"EH"}) {
        SCOPED_TRACE(Narrow(pulled));
        // Put back before each search.
        WriteFile(m_stick / "Vorlix" / "VorlixDevice.xml", ValidDescription());
        WriteFile(lake / "Vorlix" / "VorlixDevice.xml", lakeDescription);
        dvx::Finders_t finders;
        // The order counts: units are found first and plain drives second, which gives the order
        // of names expected below.
        finders.Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new PullingFinder_t(pulled)));
        finders.Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new dvx::RemovableMediaFinder_t));
        dvx::DeviceList_t devices;
        tui::test::RecordingMessageBox_t box;
        dvx::RunFinders(devices, finders, box, true);
        std::vector<std::string> names;
        for (dvx::Device_t* device : devices) {
            names.push_back(NameOf(device));
        }
        // Lake Stick on H comes before the card on F, because the unit finder runs to its end
        // before the drive finder starts.
        EXPECT_THAT(names, ElementsAre("Trail Stick", "Lake Stick", Narrow(DriveName("CARD", m_card))));
        EXPECT_THAT(box.GetAsked(), IsEmpty());
        // The index is guarded because EXPECT_THAT above does not stop the test; a short list
        // gives a null pointer that the assertion then reports.
        auto* lakeUnit = dynamic_cast<dvx::VorlixMassStorage_t*>(devices.size() > 1 ? devices[1] : nullptr);
        ASSERT_NE(lakeUnit, nullptr);
        // The unit number is still known for a pulled unit, so the device does not depend on
        // reading the file a second time.
        EXPECT_EQ(lakeUnit->GetUnitId(), 43u);
        EXPECT_EQ(lakeUnit->GetRoot(), L"H:");
    }
}

TEST_F(DriveFinders, ADriveWithoutMediumIsListed) {
    const std::vector<afx::Volume_t> volumes = {{L'H', L"/media/reader/", afx::DriveRemovable, L"READER"}};
    // Every look fails as not ready, so the single drive ends in the list of drives without a
    // medium.
    dvx::Drives_t::Get().Enumerate(volumes, [](const std::wstring& path) -> bool {
        throw win::DeviceNotReadyError_t(__FILE__, __LINE__, path, win::ErrorNotReady);
    });
    dvx::RemovableMediaFinder_t finder;
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    // Called without a Reset, so the finder uses the drives enumerated above and not those of the
    // machine.
    finder.Find(devices, box);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(NameOf(devices[0]), "READER (/media/reader/)");
    EXPECT_THAT(box.GetAsked(), IsEmpty());
    dvx::Drives_t::Get().Forget();
}

TEST(Drives, TheMachinesOwnMountsWithoutAVolumeTable) {
    // A table left set by another test would replace the machine's mounts and make this test
    // meaningless.
    ASSERT_EQ(std::getenv("VORLIX_VOLUME_TABLE"), nullptr);
    dvx::Drives_t& drives = dvx::Drives_t::Get();
    drives.Enumerate();
    EXPECT_TRUE(drives.IsEnumerated());
    // Only the removable drives are examined, each at most once.
    const afx::DriveList_t removable = afx::GetRemovableDrives();
    // Counts entries over the four lists, so a drive listed twice counts twice.
    std::size_t examined = 0;
    for (const dvx::DriveMap_t* map : {&drives.GetWithDeviceFile(), &drives.GetWithoutDeviceFile(),
                                       &drives.GetBadDeviceFile(), &drives.GetNotReady()}) {
        for (const auto& [letter, name] : *map) {
            ASSERT_EQ(removable.count(letter), 1u) << Narrow(name);
            EXPECT_EQ(removable.at(letter), name);
            ++examined;
        }
    }
    // At most, not exactly: a drive whose probe fails with a file error is in none of the lists.
    EXPECT_LE(examined, removable.size());
    drives.Forget();
}

TEST(CardProgrammerFinders, NameTheProgrammersByNumberWhenThereAreSeveral) {
    const devsim::ScopedDeviceFolder_t folder;
    tui::test::RecordingMessageBox_t box;
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";

    // While it is alone, the programmer's name carries no number.
    devsim::CreateProgrammer("vrlx1300-3", entry, true);
    dvx::DeviceList_t devices;
    dvx::AviationDataCardDeviceFinder_t().Find(devices, box);
    ASSERT_EQ(devices.size(), 1u);
    auto* programmer = dynamic_cast<dvx::AvtnCardProgrammer_t*>(devices[0]);
    ASSERT_NE(programmer, nullptr);
    EXPECT_EQ(programmer->GetName(), L"USB Aviation Data Card Programmer");
    EXPECT_EQ(programmer->GetDevicePath(), L"\\\\.\\vrlx1300-3");
    EXPECT_EQ(programmer->GetDataTypes(), (dvx::DataTypes_t{17, 42}));

    // Added after vrlx1300-3 but expected before it: the order follows the device number, not the
    // time of creation.
    devsim::CreateProgrammer("vrlx1300-0", entry, true);
    devsim::CreateProgrammer("vrlx1200-7", entry, true);
    // The finders add to the list they are given, so the programmer found above must go first.
    devices.Clear();
    dvx::AviationDataCardDeviceFinder_t().Find(devices, box);
    dvx::DataCardDeviceFinder_t().Find(devices, box);
    ASSERT_EQ(devices.size(), 3u);
    // The names count the programmers from 1 in the order found, so the device vrlx1300-0 is
    // number 1 and vrlx1300-3 is number 2.
    EXPECT_EQ(NameOf(devices[0]), "USB Aviation Data Card Programmer 1");
    EXPECT_EQ(dynamic_cast<dvx::AvtnCardProgrammer_t*>(devices[0])->GetDevicePath(), L"\\\\.\\vrlx1300-0");
    EXPECT_EQ(NameOf(devices[1]), "USB Aviation Data Card Programmer 2");
    EXPECT_EQ(dynamic_cast<dvx::AvtnCardProgrammer_t*>(devices[1])->GetDevicePath(), L"\\\\.\\vrlx1300-3");
    auto* dataCard = dynamic_cast<dvx::DataCardProgrammer_t*>(devices[2]);
    ASSERT_NE(dataCard, nullptr);
    // The other kind is counted by itself, so a lone data card programmer stays without a number
    // beside two aviation ones.
    EXPECT_EQ(dataCard->GetName(), L"USB Data Card Programmer");
    EXPECT_EQ(dataCard->GetDevicePath(), L"\\\\.\\vrlx1200-7");
    EXPECT_EQ(dataCard->GetDataTypes(), (dvx::DataTypes_t{0, 1, 2, 3, 4, 5, 6, 7, 8, 23}));
    EXPECT_THAT(box.GetAsked(), IsEmpty());
}

// Only a programmer that is not there is left out: one another program holds
// is listed (its transfer tells that it is in use), one this user may not
// open is told with the rule that gives access.
TEST(CardProgrammerFinders, AProgrammerThatWillNotOpenIsListedOrTold) {
    const devsim::ScopedDeviceFolder_t folder;
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    devsim::ProgrammerEntry_t held = entry;
    // The simulated device exists but refuses to open; the error code alone decides whether it
    // counts as held or as forbidden.
    held.faults.refused = {"open"};
    held.faults.error = win::ErrorSharingViolation;
    // Copies the refusal to open and changes only the error.
    devsim::ProgrammerEntry_t closed = held;
    closed.faults.error = win::ErrorAccessDenied;
    devsim::CreateProgrammer("vrlx1300-0", closed, true);
    devsim::CreateProgrammer("vrlx1300-1", held, true);
    devsim::CreateProgrammer("vrlx1300-2", entry, true);

    tui::test::RecordingMessageBox_t box;
    dvx::DeviceList_t devices;
    dvx::AviationDataCardDeviceFinder_t().Find(devices, box);
    // Device 0 is forbidden and left out; 1, held by another program, and 2 are listed.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetIdentity(), L"\\\\.\\vrlx1300-1");
    // Numbering covers only the listed programmers, so the device vrlx1300-1 gets number 1.
    EXPECT_EQ(NameOf(devices[0]), "USB Aviation Data Card Programmer 1");
    EXPECT_EQ(devices[1]->GetIdentity(), L"\\\\.\\vrlx1300-2");
    // The forbidden programmer is the only one told about; the held one causes no message here.
    ASSERT_EQ(box.GetAsked().size(), 1u);
    const std::wstring told = box.GetAsked()[0].text;
    EXPECT_NE(told.find(L"(USB id f1e7:1300) is connected, but you have no permission"), std::wstring::npos)
        << Narrow(told);
    EXPECT_NE(told.find(L"/etc/udev/rules.d/60-vorlix-vrlx1300.rules"), std::wstring::npos) << Narrow(told);
}

// The device dialog's rules find the chosen programmer again by its device,
// not by the number its name had among the programmers found.
TEST(CardProgrammerFinders, TheChosenProgrammerIsFoundAgainAfterAnotherIsUnplugged) {
    const devsim::ScopedDeviceFolder_t folder;
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    for (const char* name : {"vrlx1300-0", "vrlx1300-1", "vrlx1300-2"}) {
        devsim::CreateProgrammer(name, entry, true);
    }
    using Programmers_t = dvx::test::ProgrammerSelection_t;
    // The last device is a shared setting. It is cleared so that no earlier choice steers the
    // first search, and again at the end for the tests that follow.
    dvx::DeviceSettings_t::Instance().LastDevice().Set(L"");
    tui::test::RecordingMessageBox_t box;
    Programmers_t chosen;
    chosen.RunFirstSearch(box);
    ASSERT_EQ(chosen.GetEntries().size(), 3u);
    // Takes the middle one of three, so that it is neither the default first entry nor the one
    // unplugged later.
    chosen.Select(1);
    EXPECT_EQ(NameOf(chosen.GetSelectedDevice()), "USB Aviation Data Card Programmer 2");
    chosen.RememberSelectedDevice();

    // With device 0 gone, the remaining two are numbered anew from 1.
    devsim::RemoveDevice("vrlx1300-0");
    Programmers_t next;
    next.RunFirstSearch(box);
    ASSERT_EQ(next.GetEntries().size(), 2u);
    // The same device as before, although its name changed from number 2 to number 1. A search by
    // name would have chosen vrlx1300-2, which is number 2 now.
    EXPECT_EQ(next.GetSelectedDevice()->GetIdentity(), L"\\\\.\\vrlx1300-1");
    EXPECT_EQ(NameOf(next.GetSelectedDevice()), "USB Aviation Data Card Programmer 1");
    dvx::DeviceSettings_t::Instance().LastDevice().Set(L"");
}

TEST(ProxyVorlixMassStorageFinder, TakesTheUnitFoldersWithAReadableDescription) {
    const std::filesystem::path devicesFolder = win::GetMakerAppDataFolder(L"Devices");
    // Starts from an empty folder, since anything left there would be counted as a unit.
    std::filesystem::remove_all(devicesFolder);
    std::filesystem::create_directories(devicesFolder);
    WriteFile(devicesFolder / "3405691582" / "VorlixDevice.XML", ValidDescription("3405691582"));
    // Well-formed XML but no usable description, so the folder is passed over without a message.
    WriteFile(devicesFolder / "broken" / "VorlixDevice.XML", "<Device/>");
    std::filesystem::create_directories(devicesFolder / "empty");
    // Readable, but it lies directly in the devices folder instead of in a unit's own folder, so
    // it must not count.
    WriteFile(devicesFolder / "VorlixDevice.XML", ValidDescription());
    WriteFile(devicesFolder / "plain.txt", "");

    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::ProxyVorlixMassStorageFinder_t().Find(devices, box);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // skip the clean-up.
    std::filesystem::remove_all(devicesFolder);

    ASSERT_EQ(devices.size(), 1u);
    auto* unit = dynamic_cast<dvx::VorlixMassStorage_t*>(devices[0]);
    ASSERT_NE(unit, nullptr);
    // The root is the unit's folder itself, not a drive letter as for units on removable drives.
    EXPECT_EQ(unit->GetRoot(), (devicesFolder / "3405691582").wstring());
    // The display name is that of the folder, while the unit number comes from the description.
    EXPECT_EQ(unit->GetDisplayName(), L"3405691582");
    // This id is above 2147483647, so it would not fit a signed 32-bit number.
    EXPECT_EQ(unit->GetUnitId(), 3405691582u);
    EXPECT_THAT(box.GetAsked(), IsEmpty());
}

TEST(WaygoProxyDeviceFinder, FindsTheStatusFileOfTheUsersOwn) {
    const std::filesystem::path file = dvx::GetWaygoStatusFilePath();
    const std::string status =
        "<?xml version=\"1.0\"?><PdaStatus xmlns=\"http://www.vorlix.com/xmlschemas/PdaStatus/v1\">"
        "<ProtocolCapabilities><Application Id=\"100\"/></ProtocolCapabilities><ProductData><ProductId>1</ProductId>"
        "<SoftwareVersion>2</SoftwareVersion><ProductDescription>Pilot Pad Software 2</ProductDescription>"
        "</ProductData><UnitId>9</UnitId></PdaStatus>";
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::WaygoProxyDeviceFinder_t finder;
    // Without a status file the finder adds nothing, so the device found later comes from the file
    // written below.
    finder.Find(devices, box);
    EXPECT_THAT(devices, IsEmpty());

    WriteFile(file, status);
    finder.Find(devices, box);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_NE(dynamic_cast<dvx::DeviceProxy_t*>(devices[0]), nullptr);
    // The file describes the product as "Pilot Pad Software 2"; the device's name leaves out the
    // last two words.
    EXPECT_EQ(NameOf(devices[0]), "Pilot Pad");

    // A link in its place stands for nothing.
    const std::filesystem::path elsewhere = WriteFile(ScratchFolder() / "status.xml", status);
    std::filesystem::remove(file);
    // The link leads to the same valid content, so only its being a link can make the finder pass
    // it over.
    std::filesystem::create_symlink(elsewhere, file);
    devices.Clear();
    finder.Find(devices, box);
    // Taken away before the check, so that a failure leaves no link behind for other tests.
    std::filesystem::remove(file);
    EXPECT_THAT(devices, IsEmpty());
}

TEST(ConnectionFinders, KindsWithoutTheirLayersFindNothing) {
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::UsbFinder_t().Find(devices, box);
    dvx::PalmDeviceFinder_t().Find(devices, box);
    dvx::WindowsMobileDeviceFinder_t().Find(devices, box);
    dvx::SymbianDeviceFinder_t().Find(devices, box);
    dvx::SerialFinder_t serial(true);
    // The search runs on the moved-to finder, so moving one is exercised too.
    dvx::SerialFinder_t moved(std::move(serial));
    moved.Find(devices, box);
    EXPECT_THAT(devices, IsEmpty());
    EXPECT_THAT(box.GetAsked(), IsEmpty());
}

}  // namespace

namespace {

// USB units that answer as their device paths say.
class ScriptedUsbFinder_t : public dvx::UsbFinder_t {
public:
    using UsbFinder_t::FindUnits;

    // Turns the device path into an outcome: five paths throw one kind of failure each, and any
    // other path gives a device named by the path itself.
    glo::AutoPtr_t<dvx::Device_t> CreateDevice(const std::wstring& path) override {
        if (path == L"timeout") {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        if (path == L"link") {
            throw iou::Exception_t(__FILE__, __LINE__);
        }
        if (path == L"future") {
            throw iou::FutureApi_t(__FILE__, __LINE__);
        }
        if (path == L"protocol") {
            throw ioa::Exception_t(__FILE__, __LINE__);
        }
        if (path == L"no-protocols") {
            throw ioa::InvalidProtocolInformation_t(__FILE__, __LINE__);
        }
        // A removable drive serves as a simple device; the tests look only at its name.
        return glo::AutoPtr_t<dvx::Device_t>(new dvx::RemovableMedia_t(L'U', path));
    }
};

std::vector<std::string> Names(const dvx::DeviceList_t& devices) {
    std::vector<std::string> names;
    for (dvx::Device_t* device : devices) {
        names.push_back(NameOf(device));
    }
    return names;
}

TEST(UsbFinder, SkipsSilentUnitsAndStopsAtANewerDriver) {
    ScriptedUsbFinder_t finder;
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    // The timeout, the link failure and the missing protocols each skip their own unit, so
    // "second" is still reached. The newer driver ends the search, so "third" is not listed.
    finder.FindUnits(devices, box,
                     {L"first", L"timeout", L"link", L"no-protocols", L"second", L"future", L"third"});
    EXPECT_THAT(Names(devices), ElementsAre("first", "second"));
    const std::wstring product = win::ApplicationInfo_t::Get().GetProductName();
    // Only the newer driver is told to the user; the three skipped units cause no message.
    EXPECT_THAT(box.GetAsked(),
                ElementsAre(tui::test::AskedBox_t{L"Your Vorlix USB GPS driver is newer than " + product +
                                                      L".\nPlease get the latest version of " + product +
                                                      L" from the " + product + L" Update Web Page.",
                                                  tui::MbOk, 0, true}));
}

// A unit that sends no protocol list and is not in the product table is
// left out alone: the unit after it is listed, and nothing blames the link.
TEST(UsbFinder, AUnitWithoutProtocolsHidesNoOther) {
    devsim::ScopedDeviceFolder_t folder;
    gpssim::UnitEntry_t mute = gpssim::DefaultUnit();
    mute.productId = 4321;
    mute.protocols.reset();
    // The two names sort the mute unit ahead of the working one.
    gpssim::CreateUnit("a-mute", mute, true);
    gpssim::CreateUnit("b-unit", gpssim::DefaultUnit(), true);
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::UsbFinder_t().Find(devices, box);
    EXPECT_THAT(Names(devices), ElementsAre("GPS Unit 100"));
    EXPECT_THAT(box.GetAsked(), IsEmpty());
}

TEST(UsbFinder, AnyOtherFailureEndsTheSearchOfUsbUnits) {
    ScriptedUsbFinder_t finder;
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    // The general protocol exception leaves FindUnits, unlike the missing protocol list that is
    // skipped above.
    EXPECT_THROW(finder.FindUnits(devices, box, {L"first", L"protocol", L"second"}), ioa::Exception_t);
    // What was found before the failure stays in the list, and "second" is not reached.
    EXPECT_THAT(Names(devices), ElementsAre("first"));
    EXPECT_THAT(box.GetAsked(), IsEmpty());
}

}  // namespace
