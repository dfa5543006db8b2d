// unity: alone (file-local names that another source of its target defines too)
// The card programmer target over a simulated aviation card programmer: the
// image write, the failures it turns into the user's texts, and the
// operations of the interface.

#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "AVN_StopSteps.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "TEST_Users.h"
#include "TUI_RecordingProgressDlg.h"
#include "USB_AvtnErrors.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kName[] = "vrlx1300-0";
constexpr wchar_t kPath[] = L"\\\\.\\vrlx1300-0";
constexpr std::uint64_t kCardSize = 4u << 20;

devsim::ProgrammerEntry_t NorProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x00C0FFEE, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    return entry;
}

// A shell command's exit status and what it wrote.
std::pair<int, std::string> Run(const std::string& command) {
    std::string output;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {-1, output};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

Bytes ReadBytes(const fs::path& file) {
    Bytes bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 13 + i / 509) | 0x41);
    }
    return bytes;
}

// Notes the phases, and lets a test act as a phase begins.
class Progress_t : public thr::PhasedProgress_t<usb::Phase_t> {
public:
    Progress_t() : thr::PhasedProgress_t<usb::Phase_t>(0, usb::Phase_t{}) {}
    void SetPhase(usb::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetPhase(phase, total);
        phases.push_back(static_cast<int>(phase));
        if (onPhase) {
            onPhase(phase);
        }
    }
    std::vector<int> phases;
    std::function<void(usb::Phase_t)> onPhase;
};

class CardProgrammerTarget : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_images);
        Plug(NorProgrammer());
    }

    static void Plug(const devsim::ProgrammerEntry_t& entry) { devsim::CreateProgrammer(kName, entry, true); }
    static void Edit(const std::function<void(devsim::ProgrammerEntry_t&)>& edit) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        edit(entry);
        devsim::SetProgrammer(kName, entry);
    }

    std::wstring MakeImage(const Bytes& bytes) const {
        std::ofstream(m_image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_image.wstring();
    }
    Bytes Card(std::uint64_t length) const {
        const fs::path dump = m_images / "card.dump";
        devsim::DumpCard(kName, dump, false, length);
        return ReadBytes(dump);
    }

    std::unique_ptr<avn::AvtnDcp_t> Target() {
        auto target = std::make_unique<avn::AvtnDcp_t>(kPath, m_abort);
        target->SetVerifyPause(0);
        return target;
    }

    devsim::ScopedDeviceFolder_t m_folder;
    const fs::path m_images = m_folder.GetPath() / "images";
    const fs::path m_image = m_images / "card.img";
    win::Event_t m_abort{true, false};
    win::Event_t m_write{true, false};
    Progress_t m_progress;
};

TEST_F(CardProgrammerTarget, WritesTheImageToTheNorCardAndVerifiesIt) {
    const Bytes image = Pattern(150000);
    const std::wstring path = MakeImage(image);
    avn::AvtnDcp_t target(kPath, m_abort);
    target.SetVerifyPause(0);
    target.WriteCardImage(path, m_write, m_progress);
    EXPECT_EQ(m_progress.phases, (std::vector<int>{5, 10, 13}));
    Bytes expected = image;
    expected.resize(3 * 65536, 0x00);  // padded to the end of the block after the image's last byte
    EXPECT_TRUE(Card(expected.size()) == expected);
    // Each write opens the programmer anew: a second one after a new card.
    Plug(NorProgrammer());
    target.WriteCardImage(path, m_write, m_progress);
    EXPECT_TRUE(Card(expected.size()) == expected);
}

// Every failure of the card, the programmer and the file becomes the user's
// text with the exclamation style.
TEST_F(CardProgrammerTarget, FailuresBecomeTheTextsOfTheCardProgrammer) {
    // The texts exactly as the user has always read them, the two blanks and
    // the repeated word included.
    EXPECT_EQ(avn::DcpCardCommunicationText,
              L"There was a problem communicating with the data card in the card programmer.  Ensure that the "
              L"device is plugged in correctly and that a card is present in the device.");
    EXPECT_EQ(avn::DcpFileErrorText,
              L"There was a file error trying to transfer data to the the data card in the card programmer.");
    EXPECT_EQ(avn::DcpWrongCardText,
              L"The data card currently inserted is not compatible with the Vorlix Skyferry. Please insert your "
              L"dedicated flight plan card into the programmer.");
    struct Case {
        const char* what;
        std::function<void()> arrange;           // before the write
        std::function<void(usb::Phase_t)> during;  // as each phase begins
        std::wstring text;
    };
    // Once the erase has begun, the card's plans are gone: the text says so.
    const std::wstring erased = L"\n\n" + avn::DcpPlansErasedText;
    auto none = [] {};
    auto unchanged = [](usb::Phase_t) {};
    const Case cases[] = {
        {"no card", [] { Edit([](auto& e) { e.card.inserted = false; }); }, unchanged, avn::DcpCardCommunicationText},
        {"unknown chip", [] { Edit([](auto& e) { e.card.manufacturer = 0x98, e.card.device = 0xA2; }); }, unchanged,
         avn::DcpCardCommunicationText},
        {"NAND aviation card",
         [] {
             Edit([](auto& e) {
                 e.card.manufacturer = 0x98;
                 e.card.device = 0x79;
                 e.card.chip = devsim::ChipGeometry_t{27, 14, 9, 16, 3, 4};
             });
         },
         unchanged, avn::DcpWrongCardText},
        {"NOR card of another kind", [] { Edit([](auto& e) { e.card.device = 0xAD, e.card.chip.sizeExponent = 21; }); },
         unchanged, avn::DcpWrongCardText},
        {"programmer not plugged in", [] { devsim::RemoveDevice(kName); }, unchanged, avn::DcpCardCommunicationText},
        {"programmer refuses the serial number", [] { Edit([](auto& e) { e.faults.refused = {"0x8C"}; }); },
         unchanged, avn::DcpCardCommunicationText},
        // What the driver's claim answers while another program holds the programmer.
        {"programmer held by another program",
         [] {
             Edit([](auto& e) {
                 e.faults.refused = {"0x8C"};
                 e.faults.error = 32;
             });
         },
         unchanged, avn::DcpInUseText},
        {"card pulled during the write", [] { Edit([](auto& e) { e.faults.pullCardAfter = 8192; }); }, unchanged,
         avn::DcpCardCommunicationText + erased},
        {"programmer pulled during the write", none,
         [](usb::Phase_t phase) {
             if (phase == usb::Phase_t::Write) {
                 devsim::RemoveDevice(kName);
             }
         },
         avn::DcpCardCommunicationText + erased},
        {"short transfer", none,
         [](usb::Phase_t phase) {
             if (phase == usb::Phase_t::Write) {
                 Edit([](auto& e) { e.faults.shortTransfer = 100; });
             }
         },
         avn::DcpCardCommunicationText + erased},
        {"image missing", [this] { fs::remove(m_image); }, unchanged, avn::DcpFileErrorText},
        {"image cut short during the write", none,
         [this](usb::Phase_t phase) {
             if (phase == usb::Phase_t::Write) {
                 fs::resize_file(m_image, 100);
             }
         },
         avn::DcpFileErrorText + erased},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plug(NorProgrammer());
        const std::wstring path = MakeImage(Pattern(30000));
        c.arrange();
        m_progress.onPhase = c.during;
        try {
            Target()->WriteCardImage(path, m_write, m_progress);
            ADD_FAILURE() << "written";
        } catch (const avn::AvtnDeviceError_t& e) {
            EXPECT_EQ(e.GetMessage(), c.text);
            EXPECT_EQ(e.GetStyle(), 48u);
        }
    }
}

// A second write on the programmer, begun while the first holds it, is told
// that the programmer is in use and sends nothing to it: the first reads back
// what it wrote. Once the first has ended, the programmer is free again.
TEST_F(CardProgrammerTarget, ASecondWriteWhileTheFirstHoldsTheProgrammerIsToldItIsInUse) {
    const Bytes first = Pattern(70000);
    const std::wstring firstPath = MakeImage(first);
    const fs::path secondImage = m_images / "second.img";
    std::ofstream(secondImage, std::ios::binary) << std::string(70000, '\x22');
    Progress_t secondProgress;
    std::vector<std::wstring> told;
    m_progress.onPhase = [&](usb::Phase_t phase) {
        if (phase == usb::Phase_t::Write) {
            try {
                Target()->WriteCardImage(secondImage.wstring(), m_write, secondProgress);
            } catch (const avn::AvtnDeviceError_t& e) {
                told.push_back(e.GetMessage());
            }
        }
    };
    Target()->WriteCardImage(firstPath, m_write, m_progress);
    EXPECT_EQ(told, std::vector<std::wstring>{avn::DcpInUseText});
    EXPECT_TRUE(secondProgress.phases.empty());
    EXPECT_TRUE(Card(first.size()) == first);

    m_progress.onPhase = nullptr;
    Target()->WriteCardImage(secondImage.wstring(), m_write, m_progress);
    EXPECT_TRUE(Card(70000) == Bytes(70000, 0x22));
}

// What stands in the place of the lock beside the programmer and is no plain
// file (a link or a folder planted there) is nobody's hold: the write is
// told what it is and whose, not that another transfer holds the
// programmer, and sends nothing. The lock this program makes can be opened
// by every user who may write the device folder, whatever the umask.
TEST_F(CardProgrammerTarget, ALockThatCannotBeOpenedIsToldWithWhatStandsThere) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    const fs::path lock = m_folder.GetPath() / (std::string(kName) + ".lock");
    const std::wstring path = MakeImage(Pattern(30000));
    const struct {
        const char* what;
        std::function<void()> plant;
        const wchar_t* words;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(m_images / "elsewhere", lock); }, L"a symbolic link"},
        {"a folder", [&] { fs::create_directory(lock); }, L"a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lock);
        c.plant();
        Progress_t progress;
        try {
            Target()->WriteCardImage(path, m_write, progress);
            ADD_FAILURE() << "written";
        } catch (const avn::AvtnDeviceError_t& e) {
            EXPECT_EQ(e.GetMessage(), L"The card programmer cannot be reserved for this transfer: in the place of its "
                                      L"hold file " +
                                          lock.wstring() + L" stands " + c.words + L" of the user " +
                                          testsupport::UserWords(::geteuid()) +
                                          L", which no transfer can hold.\nPlease ask that user or the "
                                          L"administrator to remove it, then try again.");
        }
        EXPECT_TRUE(progress.phases.empty());
        EXPECT_FALSE(fs::exists(m_images / "elsewhere"));
    }
    fs::remove_all(lock);
    fs::permissions(m_folder.GetPath(), static_cast<fs::perms>(01777));
    const mode_t umask = ::umask(077);
    Target()->WriteCardImage(path, m_write, m_progress);
    ::umask(umask);
    fs::permissions(m_folder.GetPath(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(lock).permissions(), static_cast<fs::perms>(0666));
}

// A device folder that does not let the lock be made (one the user cannot
// write; for root, an immutable one) is no transfer holding the programmer:
// the write is told what stands in its way, naming the folder, and sends
// nothing. A lock already there is opened as it is, folder or not.
TEST_F(CardProgrammerTarget, AFolderThatRefusesTheLockIsToldAsSuch) {
    const fs::path folder = m_folder.GetPath();
    // Refuses new files while it lives: for a user by its mode, for root
    // (whom modes do not stop) by the immutable flag.
    struct Refusal_t {
        explicit Refusal_t(const fs::path& path) : path(path) { on = Set(true); }
        ~Refusal_t() {
            if (on) {
                Set(false);
            }
        }
        bool Set(bool refuse) const {
            if (::geteuid() != 0) {
                return ::chmod(path.c_str(), refuse ? 0555 : 0755) == 0;
            }
            return std::system(("chattr " + std::string(refuse ? "+i '" : "-i '") + path.string() + "' 2>/dev/null")
                                   .c_str()) == 0;
        }
        fs::path path;
        bool on = false;
    };
    const std::wstring path = MakeImage(Pattern(30000));
    {
        const Refusal_t refusal(folder);
        if (!refusal.on) {
            GTEST_SKIP() << "the device folder cannot be made to refuse new files here";
        }
        Progress_t progress;
        try {
            Target()->WriteCardImage(path, m_write, progress);
            ADD_FAILURE() << "written";
        } catch (const avn::AvtnDeviceError_t& e) {
            const std::string narrow = folder.string();
            EXPECT_EQ(e.GetMessage(),
                      avn::DcpLockRefusedText(std::wstring(narrow.begin(), narrow.end()), ::geteuid() != 0 ? EACCES : EPERM));
        }
        EXPECT_TRUE(progress.phases.empty());
    }
    std::ofstream(folder / (std::string(kName) + ".lock")).close();
    const Bytes image = Pattern(30000);
    const std::wstring second = MakeImage(image);
    {
        const Refusal_t refusal(folder);
        Target()->WriteCardImage(second, m_write, m_progress);
    }
    EXPECT_TRUE(Card(image.size()) == image);
}

TEST_F(CardProgrammerTarget, AnImageLargerThanTheCardIsLeftToTheCaller) {
    const std::wstring path = MakeImage(Bytes(kCardSize + 1, 0x11));
    try {
        Target()->WriteCardImage(path, m_write, m_progress);
        ADD_FAILURE();
    } catch (const avn::InsufficientCardFreeSpace_t& e) {
        EXPECT_EQ(e.GetNeeded(), kCardSize + 1);
        EXPECT_EQ(e.GetAvailable(), kCardSize);
    }
    EXPECT_TRUE(m_progress.phases.empty());
    // As large as the card: written.
    const Bytes image = Pattern(kCardSize);
    Target()->WriteCardImage(MakeImage(image), m_write, m_progress);
    EXPECT_TRUE(Card(kCardSize) == image);
}

// A stop once the erase has begun tells the user that the card's plans are
// gone: the card reads as unformatted (its boot sector erased) until the
// whole image is on it; stopped in the read-back, it holds the image.
TEST_F(CardProgrammerTarget, TheWritesEventStopsTheWrite) {
    const Bytes image = Pattern(30000);
    for (const usb::Phase_t phase : {usb::Phase_t::Erase, usb::Phase_t::Write, usb::Phase_t::Verify}) {
        SCOPED_TRACE(static_cast<int>(phase));
        Plug(NorProgrammer());
        m_write.Reset();
        const std::wstring path = MakeImage(image);
        m_progress.onPhase = [&](usb::Phase_t now) {
            if (now == phase) {
                m_write.Set();
            }
        };
        try {
            Target()->WriteCardImage(path, m_write, m_progress);
            ADD_FAILURE() << "written";
        } catch (const avn::AvtnDeviceError_t& e) {
            EXPECT_EQ(e.GetMessage(), avn::DcpPlansErasedText);
            EXPECT_EQ(e.GetStyle(), 48u);
        }
        const Bytes card = Card(image.size());
        if (phase == usb::Phase_t::Verify) {
            EXPECT_TRUE(card == image);
        } else {
            EXPECT_TRUE(Bytes(card.begin(), card.begin() + 512) == Bytes(512, 0xFF));
        }
    }
    // Stopped before anything changed: nothing to tell.
    Plug(NorProgrammer());
    m_write.Set();
    m_progress.onPhase = nullptr;
    EXPECT_THROW(Target()->WriteCardImage(MakeImage(image), m_write, m_progress), glo::Terminate_t);
    // The target's own abort event plays no part in the write.
    Plug(NorProgrammer());
    m_write.Reset();
    m_abort.Set();
    m_progress.onPhase = nullptr;
    EXPECT_NO_THROW(Target()->WriteCardImage(MakeImage(Pattern(100)), m_write, m_progress));
}

TEST_F(CardProgrammerTarget, TheUnitIdIsTheCardsSerialNumber) {
    EXPECT_EQ(Target()->GetUnitId(), 0x00C0FFEEu);
    Edit([](auto& e) { e.card.inserted = false; });
    try {
        Target()->GetUnitId();
        ADD_FAILURE();
    } catch (const avn::AvtnDeviceError_t& e) {
        EXPECT_EQ(e.GetMessage(), avn::DcpCardCommunicationText);
        EXPECT_EQ(e.GetStyle(), 48u);
    }
    devsim::RemoveDevice(kName);
    EXPECT_THROW(Target()->GetUnitId(), avn::AvtnDeviceError_t);
}

TEST_F(CardProgrammerTarget, AnswersTheRestOfTheInterface) {
    auto owned = Target();
    avn::AvtnDcp_t& target = *owned;
    EXPECT_EQ(target.GetName(), L"Aviation Data Card Programmer");
    EXPECT_EQ(target.GetProductId(), 400);
    EXPECT_EQ(target.GetFinishText(), L"Press Finish to send the update to your Vorlix Aviation Data Card Programmer.");
    try {
        target.CheckNavDataSupport();
        ADD_FAILURE();
    } catch (const avn::AvtnDeviceError_t& e) {
        EXPECT_EQ(e.GetMessage(), L"The Aviation Data Card Programmer does not support navigation database updates");
        EXPECT_EQ(e.GetStyle(), 48u);
    }
    tui::test::RecordingProgressDlg_t dialog;
    target.GetCompletionMessage(dialog);
    EXPECT_EQ(dialog.GetCalls(),
              (std::vector<std::wstring>{L"SetTitle Update Complete", L"SetItemText 5881 ",
                                         L"SetItemText 5882 The update was successful.", L"SetItemText 5883 "}));
    // A NOR card takes no TAWS databases.
    for (int call = 0; call < 2; ++call) {
        try {
            call == 0 ? target.CheckTawsSupport() : static_cast<void>(target.GetTawsDatabases());
            ADD_FAILURE();
        } catch (const avn::AvtnDeviceError_t& e) {
            EXPECT_EQ(e.GetMessage(), L"The data card inserted in the programmer does not support TAWS updates.");
        }
    }

    // A clone keeps the programmer and has an abort handle of its own.
    win::Event_t other(true, false);
    glo::AutoPtr_t<avn::AvtnDevice_t> clone = target.Clone(other);
    auto& dcp = dynamic_cast<avn::AvtnDcp_t&>(*clone);
    EXPECT_EQ(dcp.GetDevicePath(), kPath);
    const std::wstring path = MakeImage(Pattern(1000));
    EXPECT_NO_THROW(dcp.WriteCardImage(path, m_write, m_progress));
}

// The flight plan cards as the standard tools make and read them: a FAT
// volume of plans, and what a card holds read back by mtools (mdir -b, mcopy)
// and fsck.fat, which share nothing with this program's code.
class FatTools_t {
public:
    explicit FatTools_t(fs::path folder) : m_folder(std::move(folder)) { fs::create_directories(m_folder); }

    // A volume of kibibytes holding the plans, named and sized.
    Bytes MakeVolume(const std::string& name, unsigned kibibytes,
                     const std::vector<std::pair<std::string, std::size_t>>& plans) {
        const fs::path volume = m_folder / (name + ".img");
        const fs::path plansFolder = m_folder / name;
        fs::create_directories(plansFolder);
        std::string files;
        unsigned seed = static_cast<unsigned>(name.size());
        for (const auto& [plan, size] : plans) {
            Bytes bytes(size);
            for (std::size_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9) + seed);
            }
            ++seed;
            std::ofstream(plansFolder / plan, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            files += " '" + (plansFolder / plan).string() + "'";
        }
        fs::remove(volume);
        const auto made = Run("mkfs.fat -C -i 1234abcd '" + volume.string() + "' " + std::to_string(kibibytes) +
                              " && MTOOLS_SKIP_CHECK=1 mcopy -i '" + volume.string() + "'" + files + " ::");
        EXPECT_EQ(made.first, 0) << made.second;
        m_plans[name] = plansFolder;
        return ReadBytes(volume);
    }

    // What mtools makes of a card: nothing when it cannot read it; else the
    // plans it lists by name, with their bytes.
    std::optional<std::map<std::string, Bytes>> ReadCard(const Bytes& card) {
        const fs::path image = m_folder / "card.img";
        std::ofstream(image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(card.data()), static_cast<std::streamsize>(card.size()));
        const fs::path out = m_folder / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string env = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 ";
        if (Run(env + "mdir -b -i '" + image.string() + "' ::").first != 0) {
            return std::nullopt;
        }
        const auto copied = Run(env + "mcopy -s -n -i '" + image.string() + "' '::/*' '" + out.string() + "'");
        std::map<std::string, Bytes> plans;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            plans[entry.path().filename().string()] = ReadBytes(entry.path());
        }
        EXPECT_EQ(copied.first, 0) << copied.second;
        return plans;
    }
    bool Checks(const Bytes& card) {
        const fs::path image = m_folder / "card.img";
        std::ofstream(image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(card.data()), static_cast<std::streamsize>(card.size()));
        return Run("fsck.fat -n '" + image.string() + "'").first == 0;
    }
    // The plans a volume was made of.
    std::map<std::string, Bytes> Plans(const std::string& name) const {
        std::map<std::string, Bytes> plans;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_plans.at(name))) {
            plans[entry.path().filename().string()] = ReadBytes(entry.path());
        }
        return plans;
    }

private:
    fs::path m_folder;
    std::map<std::string, fs::path> m_plans;
};

bool HoldsAt0(const Bytes& card, const Bytes& volume) {
    return card.size() >= volume.size() && std::equal(volume.begin(), volume.end(), card.begin());
}

// A card holding the plans of an earlier write gets new ones, and the write
// is stopped at one of its steps (AVN_StopSteps.h): each erase, each chunk
// written (the boot sector's last), the read-back. Read back by mtools,
// fsck.fat and the simulator's store, the card then holds the old volume
// whole, or the new one whole, or nothing that claims a plan (a tear in the
// boot sector, the last bytes to go, may leave one that mtools reads: then
// with every new plan whole, and nothing else); and whenever it does not
// hold the new volume the user was told that its plans were erased.
TEST_F(CardProgrammerTarget, AStopAtAnyStepLeavesTheOldPlansTheNewOnesOrACardThatClaimsNone) {
    FatTools_t tools(m_images / "fat");
    const Bytes oldVolume = tools.MakeVolume("old", 128, {{"home.fpl", 30000}, {"lake-tour.fpl", 50000}});
    const Bytes newVolume =
        tools.MakeVolume("new", 256, {{"big.fpl", 150000}, {"lake-tour.fpl", 9000}, {"coast.fpl", 20000}});
    ASSERT_TRUE(tools.Checks(oldVolume));
    ASSERT_TRUE(tools.Checks(newVolume));
    const std::wstring newPath = MakeImage(newVolume);
    const fs::path oldFile = m_images / "old-card.img";
    std::ofstream(oldFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(oldVolume.data()), static_cast<std::streamsize>(oldVolume.size()));
    const auto oldCard = [&] {
        Plug(NorProgrammer());
        devsim::LoadCard(kName, oldFile, 0, false);
    };

    // The steps of a whole write, named from the programmer's trace.
    std::vector<std::string> steps;
    {
        oldCard();
        Edit([](auto& e) { e.trace = true; });
        const avntest::AtRequest_t counter(~0u, [] {});
        Target()->WriteCardImage(newPath, m_write, m_progress);
        std::ifstream trace(m_folder.GetPath() / (std::string(kName) + ".trace"));
        for (std::string line; std::getline(trace, line);) {
            const std::size_t in = line.find("in=");
            steps.push_back(line.rfind("vendor", 0) == 0 ? "vendor " + line.substr(in + 15, 2)
                                                         : line.substr(0, line.find(' ')));
        }
        ASSERT_EQ(steps.size(), counter.GetCount());
        ASSERT_TRUE(HoldsAt0(Card(newVolume.size()), newVolume));
    }
    // Where each bulk transfer lies in its request: bytes written since its
    // write began, the read-back's bytes read.
    std::vector<unsigned> offsetInRequest(steps.size(), 0);
    unsigned lastWrite = 0;  // the begin of the last write
    unsigned boundary = 0;  // the read-back's begin
    unsigned moved = 0;
    bool reading = false;
    for (unsigned k = 0; k < steps.size(); ++k) {
        if (steps[k] == "vendor 86" || steps[k] == "vendor 81" || steps[k] == "vendor 85") {
            moved = 0;
            reading = steps[k] == "vendor 81";
            boundary = reading ? k : boundary;
            lastWrite = steps[k] == "vendor 86" ? k : lastWrite;
        } else if (steps[k] == "bulk-write" || (steps[k] == "bulk-read" && reading)) {
            offsetInRequest[k] = moved;
            moved += 4096;
        }
    }
    // The first chunk of the last write: the one that brings the boot sector.
    const unsigned bootChunk = lastWrite + 1;
    ASSERT_EQ(steps[bootChunk], "bulk-write");

    std::vector<avntest::StopCase_t> all;
    for (unsigned k = 0; k < steps.size(); ++k) {
        for (const avntest::Stop_t stop : {avntest::Stop_t::Abort, avntest::Stop_t::HungAbort,
                                           avntest::Stop_t::Refusal, avntest::Stop_t::Pull}) {
            all.push_back({k, stop});
        }
        if (steps[k] == "bulk-write") {
            all.push_back({k, avntest::Stop_t::Tear, 1000});
        }
        if (steps[k] == "bulk-read" && k > boundary) {
            all.push_back({k, avntest::Stop_t::Differ, 100});
        }
    }
    // The boot sector torn at each field that a reader needs.
    for (const unsigned at : {1u, 11u, 13u, 24u, 30u, 62u, 511u}) {
        all.push_back({bootChunk, avntest::Stop_t::Tear, at});
    }
    const unsigned firstErase = 3;  // after the erase request: the first status block
    ASSERT_EQ(steps[firstErase], "bulk-read");
    std::vector<avntest::StopCase_t> always = {
        {firstErase, avntest::Stop_t::Abort},   {firstErase + 2, avntest::Stop_t::Pull},
        {bootChunk - 2, avntest::Stop_t::Refusal}, {bootChunk, avntest::Stop_t::HungAbort},
        {bootChunk, avntest::Stop_t::Tear, 30}, {boundary + 1, avntest::Stop_t::Differ, 100},
        // A cell of big.fpl (32 KiB into the volume) read back wrong.
        {boundary + 9, avntest::Stop_t::Differ, 100},
        {boundary + 2, avntest::Stop_t::Abort},
    };
    const std::map<std::string, Bytes> newPlans = tools.Plans("new");
    const std::vector<avntest::StopCase_t> chosen = avntest::ChooseStopCases(all, always, 24);
    RecordProperty("cases", static_cast<int>(chosen.size()));
    RecordProperty("of", static_cast<int>(all.size()));
    for (const avntest::StopCase_t& stop : chosen) {
        SCOPED_TRACE("replay: SKYFERRY_CARD_STOP=" + stop.Spec() + " (" + steps.at(stop.request) + ")");
        oldCard();
        m_write.Reset();
        std::optional<std::wstring> told;
        bool stoppedUntold = false;
        {
            const avntest::AtRequest_t at(stop.request, [&] {
                switch (stop.stop) {
                case avntest::Stop_t::Abort: m_write.Set(); break;
                case avntest::Stop_t::HungAbort:
                    Edit([](auto& e) { e.faults.hangAfterChanges = 0; });
                    m_write.Set();
                    break;
                case avntest::Stop_t::Refusal: Edit([](auto& e) { e.faults.refuseAfterChanges = 0; }); break;
                case avntest::Stop_t::Pull: Edit([](auto& e) { e.card.inserted = false; }); break;
                case avntest::Stop_t::Tear: {
                    const unsigned bytes = offsetInRequest[stop.request] + stop.at;
                    Edit([bytes](auto& e) { e.faults.pullCardAfter = bytes; });
                    break;
                }
                case avntest::Stop_t::Differ: {
                    const fs::path cell = m_images / "cell.bin";
                    const std::uint64_t address = offsetInRequest[stop.request] + stop.at;
                    const Bytes was = Card(address + 1);
                    std::ofstream(cell, std::ios::binary).put(static_cast<char>(was.back() ^ 0x10));
                    devsim::LoadCard(kName, cell, address, false);
                    break;
                }
                }
            });
            try {
                Target()->WriteCardImage(newPath, m_write, m_progress);
            } catch (const avn::AvtnDeviceError_t& e) {
                told = e.GetMessage();
            } catch (const glo::Terminate_t&) {
                stoppedUntold = true;
            }
            EXPECT_GT(at.GetCount(), stop.request) << "the write never got there";
        }
        // What the stop was explains how the write ended: the user's Abort a
        // stop (told, once the card had changed), anything else of the
        // programmer's a failure to talk to the card.
        const bool aborted = stop.stop == avntest::Stop_t::Abort || stop.stop == avntest::Stop_t::HungAbort;
        if (aborted) {
            EXPECT_TRUE(stoppedUntold || told == avn::DcpPlansErasedText) << (told ? "told" : "not told");
        } else {
            EXPECT_TRUE(told && told->rfind(avn::DcpCardCommunicationText, 0) == 0) << "not a communication failure";
        }
        const Bytes card = Card(newVolume.size());
        const bool isNew = HoldsAt0(card, newVolume);
        const bool isOld = HoldsAt0(card, oldVolume);
        const bool toldErased = told && told->find(avn::DcpPlansErasedText) != std::wstring::npos;
        if (!told && !stoppedUntold) {
            EXPECT_TRUE(isNew) << "a write that went well left another card";
            continue;
        }
        if (!toldErased) {
            EXPECT_TRUE(isOld) << "the card changed, and the user was not told";
            continue;
        }
        if (isNew || isOld) {
            continue;
        }
        const std::optional<std::map<std::string, Bytes>> plans = tools.ReadCard(card);
        if (plans) {
            EXPECT_TRUE(*plans == newPlans) << "the card lists plans it does not hold whole";
        } else {
            EXPECT_FALSE(tools.Checks(card)) << "fsck.fat takes a card that mtools cannot read";
        }
    }
}

}  // namespace
