/*
 * Runs the NOR aviation card class against a simulated programmer and compares the control calls
 * it sends, the bytes the card ends up holding and the progress it reports with worked-out
 * expectations. The fixture plugs the programmer in before a test starts; the test then writes an
 * image file, opens the card and calls WriteImage. Callbacks that run as a phase begins change the
 * image file, the card, the programmer's faults or the abort event in the middle of a write.
 * Looking at the call log also empties it, so the moments at which a test looks decide which calls
 * it sees.
 */
#include "DEVSIM_Devices.h"
#include "DEVSIM_Driver.h"
#include "DEVSIM_ScopedFolder.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "THR_PhasedProgress.h"
#include "USB_AvtnErrors.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The same name stands in the device path that the tests open and in the name of the trace file,
// so it cannot change here alone.
constexpr char kName[] = "vrlx1300-0";
constexpr std::uint32_t kCardSize = 4u << 20;

// A 4 MB NOR aviation card (kind 4) in the aviation programmer.
devsim::ProgrammerEntry_t NorProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    // The 22 and 16 are powers of two: a chip of 2^22 = 4,194,304 bytes, which kCardSize repeats,
    // in erase blocks of 2^16 = 65,536 bytes. The expected block counts below rest on both.
    entry.card = devsim::Card_t{true, 0x01, 0x41, 1, 0x00C0FFEE, devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4}};
    entry.trace = true;
    return entry;
}

// Bytes that differ from their neighbours, with 1 bits that an unerased card lacks.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The 0x81 sets bits 7 and 0 in every byte, so none equals the 0x00 of the padding or the
        // 0x5A of a used card. i * 7 alone would repeat every 256 bytes and make all 4096-byte
        // chunks alike; i / 251 shifts it, so the chunk at 4096 starts with 0x91 and the first one
        // with 0x81, and swapped chunks are noticed.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) | 0x81);
    }
    return bytes;
}

// Records what the card reports, and lets a test act as each phase begins.
class RecordingProgress_t : public thr::PhasedProgress_t<usb::Phase_t> {
public:
    RecordingProgress_t() : thr::PhasedProgress_t<usb::Phase_t>(0, usb::Phase_t{}) {}

    // The line is logged before onPhase runs, so whatever a callback sets off is recorded after
    // the phase it belongs to.
    void SetPhase(usb::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetPhase(phase, total);
        log.push_back("phase " + std::to_string(static_cast<int>(phase)) + " of " + std::to_string(total));
        if (onPhase) {
            onPhase(phase);
        }
    }
    // A range set without notification still reaches the base class but leaves no line in the log.
    void SetRange(std::uint32_t total, bool notify) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetRange(total, notify);
        if (notify) {
            log.push_back("range " + std::to_string(total));
        }
    }
    void SetPosition(std::uint32_t position) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetPosition(position);
        log.push_back("at " + std::to_string(position));
    }

    Lines log;
    std::function<void(usb::Phase_t)> onPhase;
};

class NorCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // MakeImage, Card and Overwrite open files in this folder, and a file stream does not
        // create a missing folder.
        fs::create_directories(m_images);
        Plug(NorProgrammer());
    }

    static void Plug(const devsim::ProgrammerEntry_t& entry) { devsim::CreateProgrammer(kName, entry, true); }
    // Stores the present entry back with one change, so settings and faults that the edit does not
    // touch keep their values. Tests also call it from a phase callback, while a write is running.
    static void Edit(const std::function<void(devsim::ProgrammerEntry_t&)>& edit) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        edit(entry);
        devsim::SetProgrammer(kName, entry);
    }

    std::unique_ptr<usb::AvtnNorDataCard_t> Open() {
        auto card = std::make_unique<usb::AvtnNorDataCard_t>(m_abort, L"\\\\.\\vrlx1300-0");
        card->SetVerifyPause(0);
        // Emptying the log here means that a test's first Trace() holds only calls made after the
        // opening.
        Trace();  // opening is checked on its own
        return card;
    }

    fs::path MakeImage(const Bytes& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the card class opens the file.
        std::ofstream(m_image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_image;
    }
    std::wstring ImagePath() const { return m_image.wstring(); }

    // Takes the bytes from the simulator and not through the card class, so that the contents are
    // checked independently of the class's own read-back.
    Bytes Card(std::uint64_t length) const {
        const fs::path dump = m_images / "card.dump";
        devsim::DumpCard(kName, dump, false, length);
        std::ifstream in(dump, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Puts bytes on the card as they are, as if the card had changed by itself.
    void Overwrite(std::uint64_t offset, const Bytes& bytes) const {
        const fs::path file = m_images / "load.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        devsim::LoadCard(kName, file, offset, false);
    }

    // The control calls since the last look, one line per run of equal calls:
    // vendor requests by code (with the data they send), bulk transfers by
    // direction and size, then the result and, for a run, its length.
    Lines Trace() const {
        const fs::path file = m_folder.GetPath() / (std::string(kName) + ".trace");
        std::ifstream in(file);
        std::vector<std::pair<std::string, unsigned>> runs;
        for (std::string line; std::getline(in, line);) {
            const std::string call = Summarise(line);
            // Only neighbouring equal calls are merged, so the order of the calls survives: a
            // chunk sent after an end request starts a new run.
            if (!runs.empty() && runs.back().first == call) {
                ++runs.back().second;
            } else {
                runs.emplace_back(call, 1);
            }
        }
        Lines lines;
        for (const auto& [call, times] : runs) {
            // A single call gets no suffix at all, never "x1"; expected lines have to follow this.
            lines.push_back(times == 1 ? call : call + " x" + std::to_string(times));
        }
        in.close();
        // The log is cut to nothing so that the next look starts from here. Two looks in a row
        // therefore give the calls once and then an empty list.
        std::ofstream(file, std::ios::trunc);
        return lines;
    }

    static std::string Summarise(const std::string& line) {
        const std::size_t arrow = line.find(" -> ");
        const std::string result = line.substr(arrow + 4);
        if (line.rfind("vendor", 0) == 0) {
            // The request code is the two digits that begin 12 characters into the data after
            // "in=". With two digits and a space to a byte, that skips four bytes and takes the
            // fifth.
            const std::string request = line.substr(line.find("in=") + 15, 2);
            const std::size_t out = line.find(" out=");
            // A request that sends no data has no " out=", and find then gives npos, which is
            // larger than any arrow position, so nothing is added. The leading space is kept from
            // the line itself.
            return "vendor " + request + (out < arrow ? line.substr(out, arrow - out) : "") + " -> " + result;
        }
        const std::size_t size = line.find("out[");
        // Joins the first word to the bracketed size, from the "[" at size + 3 up to and including
        // the "]", which gives "bulk-read[12]". The search for "]" starts at the front of the
        // line, so no other bracket may close before this one.
        return line.substr(0, line.find(' ')) + line.substr(size + 3, line.find(']') - size - 2) + " -> " + result;
    }

    // Has to stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    devsim::ScopedDeviceFolder_t m_folder;
    const fs::path m_images = m_folder.GetPath() / "images";
    const fs::path m_image = m_images / "card.img";
    win::Event_t m_abort{true, false};
    RecordingProgress_t m_progress;
};

// The tenth byte is the number of blocks to erase, here 01; an image that fills the card gives 40,
// which is 64 blocks.
const std::string kErase1 = "vendor 85 out=00 00 00 00 00 00 00 00 00 01 00 01 00 00 -> ok 14";
// The same ten bytes open the long first write and the second write of a single chunk, so they do
// not tell the length.
const std::string kBeginWrite = "vendor 86 out=00 04 00 00 00 00 00 00 00 00 -> ok 10";
const std::string kEndWrite = "vendor 87 -> ok 0";
const std::string kBeginRead = "vendor 81 out=00 04 00 00 00 00 00 00 00 00 -> ok 10";
const std::string kEndRead = "vendor 83 -> ok 0";

// The card's identity is asked for before its serial number, which arrives with its highest byte
// first: 00 c0 ff ee is 0x00C0FFEE.
TEST_F(NorCardTest, OpeningChecksTheCardAndAsksForItsSerialNumber) {
    usb::AvtnNorDataCard_t card(m_abort, L"\\\\.\\vrlx1300-0");
    EXPECT_EQ(Trace(), (Lines{"vendor 82 -> ok 4: 01 41 01 01", "vendor 8c -> ok 4: 00 c0 ff ee"}));
    // Changing the number after the opening shows that GetSerialNumber asks the programmer again
    // and does not return what the opening read. The new value also has its top bit set, so a
    // signed conversion on the way would show.
    Edit([](devsim::ProgrammerEntry_t& e) { e.card.serial = 0x89ABCDEF; });
    EXPECT_EQ(card.GetSerialNumber(), 0x89ABCDEFu);
    std::wstring message;
    EXPECT_THROW(card.WriteRegions(33, 100, message), glo::Assert_t);
    EXPECT_THROW(card.GetRegionOffset(33), glo::Assert_t);
    EXPECT_THROW(card.GetRegionSize(33), glo::Assert_t);
}

// Each case changes one programmer entry and names both the exception and the last call. The last
// call shows how far the opening got: a card refused for its identity stops after request 82, and
// only the accepted one is asked for its serial number with 8c.
TEST_F(NorCardTest, OnlyAKindFourCardOpens) {
    struct Case {
        const char* what;
        std::function<void(devsim::ProgrammerEntry_t&)> edit;
        std::function<bool(const std::exception&)> expected;
        std::string lastCall;  // a card of the wrong kind is not asked for its serial number
    };
    auto wrongKind = [](const std::exception& e) {
        // A cast of a pointer gives null for another exception type, so an unexpected one is
        // reported by name below and does not end the loop.
        const auto* wrong = dynamic_cast<const avn::WrongCardType_t*>(&e);
        return wrong != nullptr && wrong->GetMessage().empty();
    };
    const Case cases[] = {
        {"no card", [](auto& e) { e.card.inserted = false; },
         [](const std::exception& e) {
             const auto* missing = dynamic_cast<const usb::DataCardMissing_t*>(&e);
             return missing != nullptr && missing->GetMessage() == L"Data card is missing";
         },
         "vendor 82 -> ok 4: 00 00 00 00"},
        {"unknown chip", [](auto& e) { e.card.manufacturer = 0x98; e.card.device = 0xA2; },
         [](const std::exception& e) { return dynamic_cast<const usb::DataCardUnknown_t*>(&e) != nullptr; },
         "vendor 82 -> ok 4: 98 a2 01 01"},
        {"NAND aviation card of 128 MB",
         [](auto& e) {
             e.card.manufacturer = 0x98;
             e.card.device = 0x79;
             e.card.chip = devsim::ChipGeometry_t{27, 14, 9, 16, 3, 4};
         },
         wrongKind, "vendor 82 -> ok 4: 98 79 01 01"},
        {"NOR card of kind 3",
         [](auto& e) {
             e.card.device = 0xAD;
             e.card.chip.sizeExponent = 21;
         },
         wrongKind, "vendor 82 -> ok 4: 01 ad 01 01"},
        {"serial number refused", [](auto& e) { e.faults.refused = {"0x8C"}; },
         [](const std::exception& e) {
             const auto* error = dynamic_cast<const usb::EzUsbDeviceError_t*>(&e);
             return error != nullptr && error->GetCode() == win::ErrorIoDevice;
         },
         "vendor 8c -> error 1117"},
    };
    for (const Case& c : cases) {
        devsim::ProgrammerEntry_t entry = NorProgrammer();
        c.edit(entry);
        Plug(entry);
        try {
            usb::AvtnNorDataCard_t card(m_abort, L"\\\\.\\vrlx1300-0");
            ADD_FAILURE() << c.what << " opened";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.expected(e)) << c.what << ": " << typeid(e).name();
        }
        // The look also empties the log, so the next case does not see this one's calls.
        EXPECT_EQ(Trace().back(), c.lastCall) << c.what;
    }
    // With no device behind the path the constructor fails with the device error, not with one of
    // the card errors above.
    devsim::RemoveDevice(kName);
    EXPECT_THROW(usb::AvtnNorDataCard_t(m_abort, L"\\\\.\\vrlx1300-0"), usb::EzUsbDeviceError_t);
}

// An image of size bytes erases size / 65536 + 1 blocks. The padding is counted in chunks: 16 less
// the data chunks left over from whole blocks, so between 1 and 16 chunks of zeros. For 200000
// bytes that is 4 blocks, 49 data chunks (48 full ones and a part) and 64 - 49 = 15 zero chunks.
TEST_F(NorCardTest, TheImageGoesOutPaddedToTheEraseBlockAndIsReadBack) {
    struct Case {
        std::uint32_t size;
        unsigned blocks;       // erased
        unsigned dataChunks;   // image chunks sent and read back
        unsigned zeroChunks;   // padding after them
    };
    const Case cases[] = {
        {0, 1, 0, 16},          // one block of zeros, nothing read back
        {5000, 1, 2, 14},       // the second chunk 904 image bytes, then zeros
        {65535, 1, 16, 16},     // the chunks fill the block: a whole block of padding
        {65536, 2, 16, 16},     // on the boundary: one block more
        {200000, 4, 49, 15},
    };
    const std::size_t oldContents = 300000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Plug(NorProgrammer());
        Overwrite(0, Bytes(oldContents, 0x5A));  // a used card: writing needs the erase
        const Bytes image = Pattern(c.size);
        MakeImage(image);
        auto card = Open();
        m_progress.log.clear();
        card->WriteImage(ImagePath(), m_progress);

        char blockCount[8];
        // Two hex digits fill the single count byte of the erase request, which is enough for the
        // 64 blocks of this card.
        std::snprintf(blockCount, sizeof blockCount, "%02x", c.blocks);
        Lines expected{"vendor 85 out=00 00 00 00 00 00 00 00 00 " + std::string(blockCount) + " 00 01 00 00 -> ok 14",
                       "bulk-read[12] -> ok 12 x" + std::to_string(c.blocks), kBeginWrite,
                       "bulk-write[4096] -> ok 4096 x" + std::to_string(c.dataChunks + c.zeroChunks), kEndWrite};
        // Trace() writes a single call without a count, so the line built above with " x1" is
        // replaced.
        if (c.blocks == 1) {
            expected[1] = "bulk-read[12] -> ok 12";
        }
        if (c.size != 0) {
            // The first chunk again, now with its boot sector.
            expected.insert(expected.end(), {kBeginWrite, "bulk-write[4096] -> ok 4096", kEndWrite});
        }
        expected.push_back(kBeginRead);
        // An empty image leaves no bulk read between the begin and end requests. The other cases
        // read at least two chunks; a case of one chunk would need the line without its count.
        if (c.dataChunks != 0) {
            expected.push_back("bulk-read[4096] -> ok 4096 x" + std::to_string(c.dataChunks));
        }
        expected.push_back(kEndRead);
        EXPECT_EQ(Trace(), expected);

        // The image, zeros to the end of what was sent, the old contents after.
        const std::size_t sentEnd = (c.dataChunks + c.zeroChunks) * 4096u;
        Bytes contents = image;
        // With 5000 bytes the zeros run to 16 * 4096 = 65536. The next resize must only ever grow
        // the vector, which holds because the largest case sends 262144 bytes and the old contents
        // reach 300000.
        contents.resize(sentEnd, 0x00);
        contents.resize(oldContents, 0x5A);
        EXPECT_TRUE(Card(oldContents) == contents);

        Lines progress{"phase 5 of " + std::to_string(c.blocks), "range " + std::to_string(c.blocks)};
        for (unsigned block = 1; block <= c.blocks; ++block) {
            progress.push_back("at " + std::to_string(block));
        }
        // The erase counts blocks, while these two phases count image bytes. The padding and the
        // second sending of the first chunk therefore add no positions.
        for (const int phase : {10, 13}) {
            progress.push_back("phase " + std::to_string(phase) + " of " + std::to_string(c.size));
            // The limit lets the last, partial chunk in and the minimum cuts it to the image size:
            // 5000 bytes give 4096 and then 5000. For an empty image the loop does not run at all.
            for (std::uint32_t at = 4096; at < c.size + 4096; at += 4096) {
                progress.push_back("at " + std::to_string(std::min(at, c.size)));
            }
        }
        EXPECT_EQ(m_progress.log, progress);
    }
}

// The usual count of size / 65536 + 1 would come to 65 blocks here, one more than the card has.
// The data alone fills it: 4194304 / 4096 = 1024 chunks.
TEST_F(NorCardTest, AnImageAsLargeAsTheCardStaysWithinTheCard) {
    const Bytes image = Pattern(kCardSize);
    MakeImage(image);
    auto card = Open();
    card->WriteImage(ImagePath(), m_progress);
    // 64 blocks erased (not 65), no padding: nothing is sent past the card's end.
    EXPECT_EQ(Trace(), (Lines{"vendor 85 out=00 00 00 00 00 00 00 00 00 40 00 01 00 00 -> ok 14",
                              "bulk-read[12] -> ok 12 x64", kBeginWrite, "bulk-write[4096] -> ok 4096 x1024",
                              kEndWrite, kBeginWrite, "bulk-write[4096] -> ok 4096", kEndWrite, kBeginRead,
                              "bulk-read[4096] -> ok 4096 x1024", kEndRead}));
    EXPECT_TRUE(Card(kCardSize) == image);
}

// The capacity is the chip size times the number of chips, and one byte more is already too much.
// The empty log and the empty progress show that the size is checked before the erase request and
// before the first phase.
TEST_F(NorCardTest, AnImageLargerThanTheCardIsRefusedBeforeAnythingChanges) {
    for (const std::uint8_t chips : {1, 2}) {
        devsim::ProgrammerEntry_t entry = NorProgrammer();
        entry.card.chips = chips;
        Plug(entry);
        const std::uint64_t capacity = std::uint64_t{kCardSize} * chips;
        MakeImage(Bytes(capacity + 1, 0x11));
        auto card = Open();
        try {
            card->WriteImage(ImagePath(), m_progress);
            ADD_FAILURE();
        } catch (const avn::InsufficientCardFreeSpace_t& e) {
            EXPECT_EQ(e.GetNeeded(), capacity + 1);
            EXPECT_EQ(e.GetAvailable(), capacity);
            EXPECT_TRUE(e.GetMessage().empty());
        }
        EXPECT_TRUE(Trace().empty());
        EXPECT_TRUE(m_progress.log.empty());
    }
}

TEST_F(NorCardTest, TheReadBackComparesTheImagesBytesOnly) {
    struct Case {
        std::uint64_t changedAt;
        bool passes;
    };
    // The image takes bytes 0 to 4999, but the second chunk is read up to 8191. The cases stand on
    // both edges of the image and on the last byte read after it.
    const Case cases[] = {{0, false}, {4999, false}, {5000, true}, {8191, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changedAt);
        Plug(NorProgrammer());
        MakeImage(Pattern(5000));
        auto card = Open();
        m_progress.onPhase = [&](usb::Phase_t phase) {
            if (phase == usb::Phase_t::Verify) {
                // By now the write has ended and the read-back has not started. 0x3C has bit 7
                // clear, so it differs from every pattern byte, and it is not the zero of the
                // padding either.
                Overwrite(c.changedAt, Bytes{0x3C});
            }
        };
        if (c.passes) {
            EXPECT_NO_THROW(card->WriteImage(ImagePath(), m_progress));
            EXPECT_EQ(Trace().back(), kEndRead);
            continue;
        }
        try {
            card->WriteImage(ImagePath(), m_progress);
            ADD_FAILURE();
        } catch (const usb::Exception_t& e) {
            EXPECT_TRUE(e.GetMessage().empty());
        }
        // The card does not hold the image: its first block is erased again,
        // so that its boot sector names nothing.
        const Lines trace = Trace();
        EXPECT_EQ(Lines(trace.end() - 3, trace.end()), (Lines{kEndRead, kErase1, "bulk-read[12] -> ok 12"}));
        EXPECT_TRUE(Card(65536) == Bytes(65536, 0xFF));
    }
}

// The boot sector reaches the card last: until the first chunk goes again,
// the card holds the image but for its first 512 bytes, which read erased.
TEST_F(NorCardTest, TheBootSectorReachesTheCardLast) {
    const Bytes image = Pattern(200000);
    MakeImage(image);
    auto card = Open();
    unsigned writesBegun = 0;
    Bytes before;
    // Trace() empties the log at each request, so the count has to be kept outside the hook and
    // added up from one call to the next.
    devsim::SetRequestHook([&](std::uint32_t) {
        // The second write begins once the first has ended.
        const Lines trace = Trace();
        for (const std::string& line : trace) {
            writesBegun += line == kBeginWrite ? 1 : 0;
        }
        // The count stays at 2 for the requests that follow, so the empty check keeps the first
        // copy, taken before the boot sector goes out.
        if (writesBegun == 2 && before.empty()) {
            before = Card(image.size());
        }
    });
    card->WriteImage(ImagePath(), m_progress);
    // The hook refers to local variables of this test and has to be gone before they are.
    devsim::SetRequestHook(nullptr);
    ASSERT_EQ(before.size(), image.size());
    // Because these bytes are still erased, the first chunk can be sent again without a second
    // erase: programming NOR only turns 1 bits into 0, and the rest of the chunk receives the
    // values it already holds.
    EXPECT_TRUE(Bytes(before.begin(), before.begin() + 512) == Bytes(512, 0xFF));
    EXPECT_TRUE(Bytes(before.begin() + 512, before.end()) == Bytes(image.begin() + 512, image.end()));
    EXPECT_TRUE(Card(image.size()) == image);
}

// Whatever fails inside a write or a read, its end request still goes out.
TEST_F(NorCardTest, ShortTransfersFailAndEndTheirTransfer) {
    struct Case {
        usb::Phase_t phase;  // the phase from which the programmer moves at most 11 bytes
        Lines lastCalls;
    };
    const Case cases[] = {
        {usb::Phase_t::Erase, {"bulk-read[12] -> ok 11"}},
        {usb::Phase_t::Write, {"bulk-write[4096] -> ok 11", kEndWrite}},
        // A read-back cut short has not shown the card whole: its first
        // block is erased again (the status block short as well).
        {usb::Phase_t::Verify, {"bulk-read[4096] -> ok 11", kEndRead, kErase1, "bulk-read[12] -> ok 11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        Plug(NorProgrammer());
        MakeImage(Pattern(10000));
        auto card = Open();
        m_progress.onPhase = [&](usb::Phase_t phase) {
            if (phase == c.phase) {
                // 11 is one byte less than the 12-byte status block, so the limit cuts status and
                // data alike. The vendor requests still move all their bytes, as the erase request
                // with its 14 shows.
                Edit([](devsim::ProgrammerEntry_t& e) { e.faults.shortTransfer = 11; });
            }
        };
        try {
            card->WriteImage(ImagePath(), m_progress);
            ADD_FAILURE();
        } catch (const glo::Exception_t& e) {
            // A short status block, as short data, is a failed exchange with
            // the programmer (a card error), never a fault of the program.
            EXPECT_EQ(typeid(e), typeid(usb::Exception_t));
            EXPECT_TRUE(e.GetMessage().empty());
        }
        const Lines trace = Trace();
        // The iterator arithmetic below would step before the beginning of a shorter trace.
        ASSERT_GE(trace.size(), c.lastCalls.size());
        EXPECT_EQ(Lines(trace.end() - static_cast<std::ptrdiff_t>(c.lastCalls.size()), trace.end()), c.lastCalls);
    }
}

TEST_F(NorCardTest, APulledCardEndsTheWriteWithTheProgrammersError) {
    MakeImage(Pattern(50000));
    auto card = Open();
    // 8192 bytes are two chunks: these go through, and the third meets the error.
    Edit([](devsim::ProgrammerEntry_t& e) { e.faults.pullCardAfter = 8192; });
    try {
        card->WriteImage(ImagePath(), m_progress);
        ADD_FAILURE();
    } catch (const usb::EzUsbDeviceError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorIoDevice);
    }
    // The list is complete, so no erase follows a failed write, whereas a failed comparison in the
    // read-back is followed by one.
    EXPECT_EQ(Trace(), (Lines{kErase1, "bulk-read[12] -> ok 12", kBeginWrite, "bulk-write[4096] -> ok 4096 x2",
                              "bulk-write[4096] -> error 1117",
                              // still asked for, though the programmer has no card to end it on
                              "vendor 87 -> error 1117"}));
    EXPECT_FALSE(devsim::GetProgrammer(kName).card.inserted);
}

TEST_F(NorCardTest, TheImageSizeIsTheSizeWhenTheWriteBegins) {
    MakeImage(Pattern(5000));
    auto card = Open();
    // The file grows after it was opened: the write and the read-back keep to 5000 bytes.
    m_progress.onPhase = [&](usb::Phase_t phase) {
        if (phase == usb::Phase_t::Erase) {
            // The second chunk holds 904 bytes of the image. Read from the grown file it could
            // take in 3192 of the new bytes, which would show on the card as 0x77 where zeros are
            // expected.
            std::ofstream(m_image, std::ios::binary | std::ios::app) << std::string(10000, '\x77');
        }
    };
    card->WriteImage(ImagePath(), m_progress);
    Bytes expected = Pattern(5000);
    expected.resize(65536, 0x00);
    EXPECT_TRUE(Card(65536) == expected);
    EXPECT_EQ(m_progress.GetTotal(), 5000u);
    EXPECT_EQ(m_progress.GetPosition(), 5000u);
}

// The file is cut inside its second chunk, after 904 of that chunk's bytes, while the size taken
// at the start still asks for five chunks.
TEST_F(NorCardTest, AnImageThatEndsEarlyIsAFileError) {
    struct Case {
        usb::Phase_t phase;  // the phase in which the file is cut to 5000 bytes
        std::string lastCall;
    };
    for (const Case& c : {Case{usb::Phase_t::Write, kEndWrite}, Case{usb::Phase_t::Verify, kEndRead}}) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        Plug(NorProgrammer());
        MakeImage(Pattern(20000));
        auto card = Open();
        m_progress.onPhase = [&](usb::Phase_t phase) {
            if (phase == c.phase) {
                fs::resize_file(m_image, 5000);
            }
        };
        try {
            card->WriteImage(ImagePath(), m_progress);
            ADD_FAILURE();
        } catch (const fil::FileError_t& e) {
            EXPECT_EQ(e.GetFileName(), ImagePath());
        }
        // For the read-back this means that no erase comes after the end request: a file that
        // ended early does not show that the card is wrong, as a differing byte does.
        EXPECT_EQ(Trace().back(), c.lastCall);
    }
    // A missing image: nothing is sent.
    auto card = Open();
    // The card is already open, so the empty log shows that the image is opened before the first
    // request of the write.
    fs::remove(m_image);
    EXPECT_THROW(card->WriteImage(ImagePath(), m_progress), fil::FileNotFound_t);
    EXPECT_TRUE(Trace().empty());
}

// The event is set as the phase begins, and the end request then follows the begin request
// directly, so not one chunk is moved. An aborted read-back does not erase the first block again.
TEST_F(NorCardTest, TheAbortEventStopsTheTransferAndEndsIt) {
    struct Case {
        usb::Phase_t phase;  // the phase in which the abort event is set
        Lines lastCalls;
    };
    const Case cases[] = {
        {usb::Phase_t::Write, {kBeginWrite, kEndWrite}},
        {usb::Phase_t::Verify, {kBeginRead, kEndRead}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        // Takes back the Set of the previous case, so that this one runs as far as its own phase.
        m_abort.Reset();
        Plug(NorProgrammer());
        MakeImage(Pattern(20000));
        auto card = Open();
        m_progress.onPhase = [&](usb::Phase_t phase) {
            if (phase == c.phase) {
                m_abort.Set();
            }
        };
        EXPECT_THROW(card->WriteImage(ImagePath(), m_progress), glo::Terminate_t);
        const Lines trace = Trace();
        EXPECT_EQ(Lines(trace.end() - 2, trace.end()), c.lastCalls);
    }
}

}  // namespace
