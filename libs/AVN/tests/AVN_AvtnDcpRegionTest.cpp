// Region transfers of the card programmer target onto NAND aviation cards of
// both kinds in the simulated programmer, made by the devsim tool as the
// factory leaves them; what lands on the card is checked by the reference
// reader of tests/tools, which knows the card's formats on its own.

#include "AVN_AvtnDcp.h"
#include "AVN_StopSteps.h"
#include "BIN_FileStream.h"
#include "BIN_MemStream.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_Entry.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "IOA_AVDChannel.h"
#include "THR_Progress.h"
#include "USB_AvtnNandCardIntf.h"
#include "USB_AvtnNandDataCard.h"
#include "USB_BadBlockTable.h"
#include "USB_DataCard.h"
#include "USB_EzUsbDevice.h"
#include "USB_Page512.h"
#include "USB_OtherTransfer.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kName[] = "vrlx1300-0";
constexpr wchar_t kPath[] = L"\\\\.\\vrlx1300-0";

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 251);
    }
    return bytes;
}

// What a send that stopped, or failed, once the card had begun to change
// tells: the database is gone from the card. (Functions: the texts are
// another file's globals.)
std::wstring StoppedText() { return avn::DcpDatabaseErasedText; }
std::wstring FailedText() { return avn::DcpCardCommunicationText + L"\n\n" + avn::DcpDatabaseErasedText; }

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

class Progress_t : public thr::PhasedProgress_t<ioa::Phase_t> {
public:
    Progress_t() : thr::PhasedProgress_t<ioa::Phase_t>(0, ioa::Phase_t{}) {}
    void SetPhase(ioa::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<ioa::Phase_t>::SetPhase(phase, total);
        phases.push_back({static_cast<int>(phase), total});
    }
    // Once the phase reaches the position, the event happens (a stop, a
    // pulled card), after the card request that got it there.
    void Advance(std::uint32_t delta) override {
        thr::PhasedProgress_t<ioa::Phase_t>::Advance(delta);
        if (event && GetPhase() == eventPhase && GetPosition() >= eventAt) {
            std::exchange(event, nullptr)();
        }
    }
    std::vector<std::pair<int, std::uint32_t>> phases;
    std::function<void()> event;
    ioa::Phase_t eventPhase{};
    std::uint32_t eventAt = 0;
};

// A card kind as the reader is told it.
struct Layout {
    std::uint32_t page;
    std::uint32_t spare;
    std::uint32_t block;
    std::uint32_t table;  // offset and length of the table in block 0
};

constexpr Layout kKind1{512, 16, 16384, 512};
constexpr Layout kKind2{2048, 64, 131072, 2048};

class DcpRegionTest : public ::testing::Test {
protected:
    void SetUp() override { usb::SeedSerialNumbers(2061); }

    void Create(const std::string& options) {
        const std::string command = std::string("'") + DEVSIM_TOOL + "' create " + kName + " " + options +
                                    " --serial 1 --replace >/dev/null 2>&1";
        ASSERT_EQ(Shell(command), 0) << options;
    }

    // Sends a region through a fresh target, as the wizard does.
    void Send(bin::istream& in, std::uint32_t region, std::uint32_t size) {
        avn::AvtnDcp_t(kPath, m_abort).Transfer(in, region, size, m_progress);
    }
    void Send(const Bytes& data, std::uint32_t region, std::uint32_t size) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        Send(in, region, size);
    }
    std::wstring Refusal(const Bytes& data, std::uint32_t region, std::uint32_t size, std::uint32_t* style = nullptr) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        return Refusal(in, region, size, style);
    }
    std::wstring Refusal(bin::istream& in, std::uint32_t region, std::uint32_t size, std::uint32_t* style = nullptr) {
        try {
            Send(in, region, size);
        } catch (const avn::AvtnDeviceError_t& e) {
            if (style != nullptr) {
                *style = e.GetStyle();
            }
            return e.GetMessage();
        }
        return L"(sent)";
    }

    fs::path Save(const Bytes& bytes, const std::string& name) const {
        const fs::path file = m_folder.GetPath() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // The data bytes of block 0 as stored, but for the table's area.
    Bytes Block0Data(const Layout& k) const {
        const std::uint32_t pages = k.block / k.page;
        Bytes raw(std::size_t{pages} * (k.page + k.spare), 0xFF);
        std::ifstream(devsim::CardFilePath(devsim::EntryPath(kName)), std::ios::binary)
            .read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        Bytes data;
        for (std::uint32_t p = 0; p < pages; ++p) {
            if (p * k.page < k.table || p * k.page >= 2 * k.table) {
                const auto page = raw.begin() + static_cast<std::ptrdiff_t>(p) * (k.page + k.spare);
                data.insert(data.end(), page, page + k.page);
            }
        }
        return data;
    }
    Bytes CardFile() const {
        const fs::path file = devsim::CardFilePath(devsim::EntryPath(kName));
        Bytes bytes(fs::file_size(file));
        std::ifstream(file, std::ios::binary)
            .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The reference reader on the card's file as it stands, or on its first
    // blocks.
    int Read(const Layout& k, std::uint32_t blocks, const std::string& arguments) {
        const std::string command =
            std::string("/usr/bin/python3 '") + NAND_CARD_READER + "' avtn '" +
            devsim::CardFilePath(devsim::EntryPath(kName)).string() + "' --page " + std::to_string(k.page) +
            " --spare " + std::to_string(k.spare) + " --block " + std::to_string(k.block) + " --table-offset " +
            std::to_string(k.table) + " --table-length " + std::to_string(k.table) +
            (blocks != 0 ? " --blocks " + std::to_string(blocks) : std::string(" --erased-past-end")) + " " +
            arguments;
        return Shell(command);
    }

    // Whether block 0's first page, which holds the directory, reads erased
    // in the card's file: a rewrite of block 0 was cut between its erase and
    // that page.
    bool DirectoryErased(const Layout& k) const {
        Bytes page(k.page, 0xFF);
        std::ifstream(devsim::CardFilePath(devsim::EntryPath(kName)), std::ios::binary)
            .read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size()));
        return page == Bytes(k.page, 0xFF);
    }
    // The reference reader on the copy of block 0 in a physical block.
    int ReadCopy(const Layout& k, std::uint32_t block, const std::string& arguments) {
        const std::string command =
            std::string("/usr/bin/python3 '") + NAND_CARD_READER + "' copy '" +
            devsim::CardFilePath(devsim::EntryPath(kName)).string() + "' --page " + std::to_string(k.page) +
            " --spare " + std::to_string(k.spare) + " --block " + std::to_string(k.block) + " --table-offset " +
            std::to_string(k.table) + " --table-length " + std::to_string(k.table) + " --at " +
            std::to_string(block) + " " + arguments;
        return Shell(command);
    }
    // Puts the card's file back as a saved one holds it, writing only the
    // stretches that differ: a whole copy of a large card for each pull would
    // cost more than the send.
    void RestoreCard(const fs::path& saved) const {
        const fs::path card = devsim::CardFilePath(devsim::EntryPath(kName));
        std::ifstream from(saved, std::ios::binary);
        std::fstream to(card, std::ios::binary | std::ios::in | std::ios::out);
        constexpr std::size_t kChunk = 1 << 20;
        std::vector<char> want(kChunk);
        std::vector<char> have(kChunk);
        for (std::streamoff at = 0;; at += static_cast<std::streamoff>(kChunk)) {
            from.read(want.data(), kChunk);
            const std::streamsize count = from.gcount();
            if (count <= 0) {
                break;
            }
            to.clear();
            to.seekg(at);
            to.read(have.data(), count);
            if (to.gcount() != count || !std::equal(want.begin(), want.begin() + count, have.begin())) {
                to.clear();
                to.seekp(at);
                to.write(want.data(), count);
            }
        }
        to.close();
        fs::resize_file(card, fs::file_size(saved));
    }

    // A 256 MB card's directory as its maker writes it: the five names, the
    // offsets (base map, obstacles, airports, terrain, serial number), no
    // sizes in use.
    static Bytes Directory256(const std::array<std::uint32_t, 5>& offsets,
                              const std::array<std::uint32_t, 4>& sizes = {}) {
        Bytes head(120, 0);
        const char* names[] = {"basemap.bin", "obstacle.odb", "airport.adb", "terrain.tdb", "esn.txt"};
        for (std::size_t i = 0; i < 5; ++i) {
            std::memcpy(head.data() + 16 * i, names[i], std::strlen(names[i]));
            PutWord(head, 80 + 4 * i, offsets[i]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            PutWord(head, 100 + 4 * i, sizes[i]);
        }
        return head;
    }
    static void PutWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[at + j] = static_cast<std::uint8_t>(value >> (8 * j));
        }
    }

    // Block 0 as a card's maker writes it, through the plain data card.
    void PutBlock0(const Bytes& head, std::uint32_t block) {
        usb::DataCard_t card(m_abort, kPath);
        Bytes bytes(block, 0xFF);
        std::copy(head.begin(), head.end(), bytes.begin());
        thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
        card.EraseRange(0, block, progress);
        card.WriteAt(0, bytes.data(), block, progress);
    }
    void PutAt(std::uint32_t address, const Bytes& bytes) {
        usb::DataCard_t card(m_abort, kPath);
        thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
        card.EraseRange(address, static_cast<std::uint32_t>(bytes.size()), progress);
        card.WriteAt(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()), progress);
    }

    // The table of a kind 1 card rewritten with a reserved byte in its
    // trailer (page 1 of block 0), as a maker may leave it.
    void ReserveTableByte(const std::vector<std::uint16_t>& badBlocks, std::uint8_t reserved) {
        usb::CardGeometry_t geometry{};
        {
            usb::DataCard_t card(m_abort, kPath);
            geometry = card.GetGeometry();
        }
        usb::BadBlockRecord_t record;
        record.blocks = badBlocks;
        record.reserved = reserved;
        Bytes raw(kKind1.page + kKind1.spare, 0xFF);
        usb::SerialiseBadBlockRecord(record, raw.data(), kKind1.table);
        usb::Page512_t page(geometry);
        page.SetCounter(1);
        page.EncodeSpare(raw.data());
        devsim::LoadCard(kName, Save(raw, "table-page"), kKind1.page + kKind1.spare, true);
    }
    void EditEntry(const std::function<void(devsim::ProgrammerEntry_t&)>& edit) {
        std::optional<devsim::ProgrammerEntry_t> entry = devsim::ReadEntry(devsim::EntryPath(kName));
        ASSERT_TRUE(entry.has_value());
        edit(*entry);
        devsim::WriteEntry(devsim::EntryPath(kName), *entry);
    }
    void PullCardInNextWrite() {
        EditEntry([](devsim::ProgrammerEntry_t& e) { e.faults.pullCardAfter = 1000; });
    }
    // The power goes between an erase of block 0 and its new bytes: the next
    // one, or the one after that many more.
    void PullCardOnceBlock0IsErased(std::uint64_t after = 0) {
        EditEntry([after](devsim::ProgrammerEntry_t& e) {
            e.faults.pullCardAfterErase = 0;
            e.faults.erasesBeforePull = after;
        });
    }
    void PullCardAfterChanges(std::uint64_t changes) {
        EditEntry([changes](devsim::ProgrammerEntry_t& e) { e.faults.pullCardAfterChanges = changes; });
    }
    void PutTheCardBack() {
        EditEntry([](devsim::ProgrammerEntry_t& e) {
            ASSERT_FALSE(e.card.inserted) << "the card was never pulled";
            e.card.inserted = true;
        });
    }
    // What the reference reader is to accept of each region, base map to
    // terrain: a claim of nothing, or of the data.
    std::string Claims(const std::array<const Bytes*, 4>& whole) const {
        std::string arguments;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            arguments += " --claim " + std::to_string(i) + ":" +
                         (whole[i] != nullptr ? Save(*whole[i], "whole" + std::to_string(i)).string() : "-");
        }
        return arguments;
    }

    // A card whose regions were sent before, made quickly: block 0 with the
    // directory (offsets and sizes), the serial number and the base map's
    // first bytes; of each region's data only its first two blocks and its
    // last are other than 0xFF (where a rewrite of block 0 and the places
    // of its copy lie), and only blocks holding such bytes are written.
    // Gives the files of each region's data, base map to terrain (empty for
    // size 0), written as the blocks are: a region may take most of the card.
    std::array<fs::path, 4> PutSentRegions(const Layout& k, const std::array<std::uint32_t, 5>& offsets,
                                           const std::array<std::uint32_t, 4>& sizes, std::uint32_t serial) {
        Bytes block0 = Directory256(offsets, sizes);
        block0.resize(k.block, 0xFF);
        PutWord(block0, offsets[4], serial);
        usb::DataCard_t card(m_abort, kPath);
        thr::Progress_t progress(std::numeric_limits<std::uint32_t>::max());
        const Bytes erased(k.block, 0xFF);
        std::array<fs::path, 4> files;
        for (std::size_t i = 0; i < 4; ++i) {
            files[i] = m_folder.GetPath() / ("data" + std::to_string(i));
            std::ofstream out(files[i], std::ios::binary);
            const std::uint32_t first = offsets[i] / k.block;
            const std::uint32_t last = sizes[i] == 0 ? first : (offsets[i] + sizes[i] - 1) / k.block;
            for (std::uint32_t n = first; sizes[i] != 0 && n <= last; ++n) {
                const std::uint32_t from = std::max(n * k.block, offsets[i]);
                const std::uint32_t to = std::min((n + 1) * k.block, offsets[i] + sizes[i]);
                if (n >= first + 2 && n < last) {
                    // the middle stays 0xFF
                    out.write(reinterpret_cast<const char*>(erased.data()), to - from);
                    continue;
                }
                Bytes own(k.block, 0xFF);
                Bytes& block = n == 0 ? block0 : own;
                for (std::uint32_t at = from; at < to; ++at) {
                    const std::uint32_t x = at - offsets[i];
                    block[at - n * k.block] = static_cast<std::uint8_t>(x * 31 + 20 + i + x / 251);
                }
                out.write(reinterpret_cast<const char*>(block.data() + (from - n * k.block)), to - from);
                if (n != 0) {
                    card.EraseRange(n * k.block, k.block, progress);
                    card.WriteAt(n * k.block, own.data(), k.block, progress);
                }
            }
        }
        card.EraseRange(0, k.block, progress);
        card.WriteAt(0, block0.data(), k.block, progress);
        return files;
    }

    // A card whose regions (base map to terrain) were sent, at the offsets
    // given (with the serial number's last), and an obstacles send.
    struct FullRooms_t {
        const Layout& kind;
        const char* options;  // of the devsim tool
        std::array<std::uint32_t, 5> offsets;
        std::array<std::uint32_t, 4> sizes;  // a terrain of kFillsItsRoom: as large as the card lets it be
        std::uint32_t sent;    // the obstacles' new size
        std::uint32_t blocks;  // the card's blocks the regions reach into, 0 for all
        std::uint32_t copyAt;  // the physical block that holds the copy of block 0 while it is rewritten
        const char* bad;       // the card's bad blocks, as the reader takes them
    };
    static constexpr std::uint32_t kFillsItsRoom = 0xFFFFFFFF;

    // The send is pulled after each change of the card in turn (every erase
    // and write of its block-0 rewrites and of the region). Each rewrite
    // keeps its copy of block 0 at the place given: pulled after block 0's
    // erase, that block holds a whole copy with the table. Put back and
    // opened, the card has its table, its directory and serial number, the
    // other regions' sizes, and claims only whole data, the obstacles' old or
    // new.
    void PullAtEveryChange(const FullRooms_t& c) {
        Create(c.options);
        if (&c.kind == &kKind2) {
            PutBlock0(Directory256(c.offsets), c.kind.block);
        }
        const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
        std::array<std::uint32_t, 4> sizes = c.sizes;
        if (sizes[3] == kFillsItsRoom) {
            sizes[3] = usb::AvtnNandDataCard_t(m_abort, kPath).GetRegionSize(usb::TerrainRegion);
        }
        const std::array<fs::path, 4> data = PutSentRegions(c.kind, c.offsets, sizes, serial);
        const Bytes sent = Pattern(c.sent, 9);
        std::string arguments = "--expect-bad " + std::string(c.bad) + " --offsets " + Hex(c.offsets[0]);
        for (std::size_t i = 1; i < c.offsets.size(); ++i) {
            arguments += "," + Hex(c.offsets[i]);
        }
        arguments += " --serial " + std::to_string(serial) + " --sizes " + std::to_string(sizes[0]) + ",-," +
                     std::to_string(sizes[2]) + "," + std::to_string(sizes[3]) + " --claim 1:" +
                     Save(sent, "sent").string();
        for (std::size_t i = 0; i < 4; ++i) {
            arguments += " --claim " + std::to_string(i) + ":" + data[i].string();
        }
        const fs::path start = m_folder.GetPath() / "start.card";
        fs::copy_file(devsim::CardFilePath(devsim::EntryPath(kName)), start, fs::copy_options::overwrite_existing);
        unsigned cut = 0;
        for (std::uint64_t changes = 1;; ++changes) {
            SCOPED_TRACE("pulled after change " + std::to_string(changes));
            ASSERT_LT(changes, 100u);
            RestoreCard(start);
            PullCardAfterChanges(changes);
            const std::wstring outcome = Refusal(sent, 39, c.sent);
            if (outcome == L"(sent)") {
                break;
            }
            EXPECT_EQ(outcome, FailedText());
            if (DirectoryErased(c.kind)) {
                ++cut;
                EXPECT_EQ(ReadCopy(c.kind, c.copyAt, "--expect-bad " + std::string(c.bad)), 0);
            }
            PutTheCardBack();
            EXPECT_EQ(avn::AvtnDcp_t(kPath, m_abort).GetUnitId(), serial);
            EXPECT_EQ(Read(c.kind, c.blocks, arguments), 0);
        }
        // Each of the send's two rewrites of block 0 was cut at least once.
        EXPECT_GE(cut, 2u);
        EXPECT_EQ(Read(c.kind, c.blocks, arguments + " --sizes=-," + std::to_string(c.sent)), 0);
    }

    devsim::ScopedDeviceFolder_t m_folder;
    win::Event_t m_abort{true, false};
    Progress_t m_progress;
};

TEST_F(DcpRegionTest, RegionsOnA128MbCardLandAtTheirOffsetsAcrossBadBlocks) {
    constexpr std::uint32_t b = kKind1.block;
    Create("--kind 1 --bad-blocks 3,700,1156");
    const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();

    // The airport region starts on a block; its last block is padded.
    const Bytes airport = Pattern(3 * b + 100, 1);
    Send(airport, 40, static_cast<std::uint32_t>(airport.size()));
    EXPECT_EQ(m_progress.phases,
              (std::vector<std::pair<int, std::uint32_t>>{{4, 0x1E00000 - 0x1200000}, {12, 4 * b}}));
    EXPECT_EQ(m_progress.GetPosition(), 4 * b);

    // The base map starts at 1024, in block 0 with the directory and the
    // serial number, which stay.
    m_progress.phases.clear();
    const Bytes base = Pattern(3 * b, 2);
    Send(base, 3, 40000);
    EXPECT_EQ(m_progress.phases,
              (std::vector<std::pair<int, std::uint32_t>>{{4, 0xA00000}, {12, 3 * b}}));

    const Bytes sent(base.begin(), base.begin() + 40000);
    const std::string arguments =
        "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --sizes 40000,-," +
        std::to_string(airport.size()) + ",- --serial " + std::to_string(serial) + " --region 1024:" +
        Save(sent, "base").string() + " --region 0x1200000:" + Save(airport, "airport").string() + " --erased " +
        Hex(1024 + 40000) + ":" + Hex(3 * b) + " --erased " + Hex(0x1200000 + airport.size()) + ":" +
        Hex(0x1200000 + 4 * b);
    EXPECT_EQ(Read(kKind1, 0x1200000 / b + 8, arguments), 0);
}

TEST_F(DcpRegionTest, RegionsOnA256MbCardFollowItsDirectory) {
    constexpr std::uint32_t b = kKind2.block;
    Create("--kind 2 --bad-blocks 2,9");
    // The maker's directory: the base map 100 bytes into block 1.
    Bytes head = Directory256({b + 100, 6 * b, 8 * b, 12 * b, 1000});
    head[116] = 0x5A;
    PutBlock0(head, b);
    // What lies before the base map in block 1 belongs to no region.
    const Bytes before = Pattern(b, 9);
    PutAt(b, before);

    const Bytes base = Pattern(2 * b + 7, 3);
    Send(base, 3, static_cast<std::uint32_t>(base.size()));
    // The room from block 1 on; the lead bytes count in the blocks sent.
    EXPECT_EQ(m_progress.phases,
              (std::vector<std::pair<int, std::uint32_t>>{{4, 5 * b}, {12, 3 * b}}));
    const Bytes terrain = Pattern(5000, 4);
    Send(terrain, 33, 5000);

    const Bytes lead(before.begin(), before.begin() + 100);
    const std::string arguments = "--expect-bad 2,9 --offsets " + Hex(b + 100) + "," + Hex(6 * b) + "," +
                                  Hex(8 * b) + "," + Hex(12 * b) + ",1000 --sizes " +
                                  std::to_string(base.size()) + ",0,0,5000 --last 0x5a --region " +
                                  Hex(b + 100) + ":" + Save(base, "base").string() + " --region " + Hex(b) + ":" +
                                  Save(lead, "lead").string() + " --region " + Hex(12 * b) + ":" +
                                  Save(terrain, "terrain").string() + " --erased " +
                                  Hex(b + 100 + base.size()) + ":" + Hex(4 * b);
    EXPECT_EQ(Read(kKind2, 16, arguments), 0);
}

TEST_F(DcpRegionTest, RefusalsLeaveTheCardAsItWas) {
    Create("--kind 1 --bad-blocks 5");
    const Bytes data = Pattern(1000, 5);
    Send(data, 39, 1000);
    const Bytes card = CardFile();

    std::uint32_t style = 0;
    const std::uint32_t airportRoom = 0x1E00000 - 0x1200000;
    EXPECT_EQ(Refusal(data, 40, airportRoom + 1, &style), L"The airport data will not fit on the data card.");
    EXPECT_EQ(style, 48u);
    EXPECT_EQ(CardFile(), card);
    EXPECT_EQ(Refusal(data, 5, 10, &style), avn::DcpCardCommunicationText);
    EXPECT_EQ(style, 48u);
    EXPECT_EQ(CardFile(), card);

    // A stream that ends before its size is refused before the card is
    // touched, never padded; one that cannot tell its end fails as it ends.
    EXPECT_EQ(Refusal(data, 39, 1001), avn::DcpFileErrorText);
    EXPECT_EQ(CardFile(), card);

    // Size 0 erases the region and writes nothing.
    m_progress.phases.clear();
    Send(data, 39, 0);
    EXPECT_EQ(m_progress.phases.back(), (std::pair<int, std::uint32_t>{12, 0}));
    EXPECT_EQ(Read(kKind1, 0xA00000 / kKind1.block + 4,
                   "--offsets 1024,0xa00000,0x1200000,0x1e00000,502 --sizes=-,0,-,- --erased 0xa00000:0xa08000"),
              0);
}

// A region transfer that stops part way - the user's stop, the card pulled
// - leaves the directory claiming none of the region, the other regions'
// sizes and data as they were, and the directory itself whole, also when the
// region shares block 0 with it.
TEST_F(DcpRegionTest, AStopOrAPullMidRegionLeavesTheDirectoryClaimingNothing) {
    constexpr std::uint32_t b = kKind1.block;
    struct Case_t {
        const char* name;
        std::uint32_t region;
        ioa::Phase_t phase;
        std::uint32_t at;
        bool pull;
        const char* sizes;  // base map, obstacles, airports, terrain as the reader takes them
    };
    const Case_t cases[] = {
        {"airports stopped in the erase", 40, ioa::Phase_t::UserData, 2 * b, false, "7000,5000,0,-"},
        {"airports stopped after two blocks", 40, ioa::Phase_t::UserDataTransfer, 2 * b, false, "7000,5000,0,-"},
        {"airports pulled in the third block", 40, ioa::Phase_t::UserDataTransfer, 2 * b, true, "7000,5000,0,-"},
        {"base map stopped in the erase", 3, ioa::Phase_t::UserData, 3 * b, false, "0,5000,70000,-"},
        {"base map pulled in the third block", 3, ioa::Phase_t::UserDataTransfer, 2 * b, true, "0,5000,70000,-"},
    };
    const Bytes obstacles = Pattern(5000, 6);
    const Bytes airports = Pattern(70000, 7);
    const Bytes base = Pattern(7000, 8);
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Create("--kind 1 --bad-blocks 3,700,1156");
        const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
        Send(base, 3, static_cast<std::uint32_t>(base.size()));
        Send(obstacles, 39, static_cast<std::uint32_t>(obstacles.size()));
        Send(airports, 40, static_cast<std::uint32_t>(airports.size()));

        const Bytes again = Pattern(5 * b, 9);
        m_progress.eventPhase = c.phase;
        m_progress.eventAt = c.at;
        if (c.pull) {
            m_progress.event = [this] { PullCardInNextWrite(); };
            EXPECT_EQ(Refusal(again, c.region, 5 * b), FailedText());
        } else {
            m_progress.event = [this] { m_abort.Set(); };
            EXPECT_EQ(Refusal(again, c.region, 5 * b), StoppedText());
        }
        EXPECT_EQ(m_progress.event, nullptr) << "the transfer never got there";
        m_abort.Reset();

        std::string arguments = "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --sizes " +
                                std::string(c.sizes) + " --serial " + std::to_string(serial) + " --region 0xa00000:" +
                                Save(obstacles, "obstacles").string();
        arguments += c.region == 3 ? " --region 0x1200000:" + Save(airports, "airports").string()
                                   : " --region 1024:" + Save(base, "base").string();
        EXPECT_EQ(Read(kKind1, 0x1200000 / b + 8, arguments), 0);
    }
}

// A send of new airports over old ones stopped at one of its steps
// (AVN_StopSteps.h): each rewrite of block 0, each erase of the room, each
// block written. Put back and opened, the card keeps its serial number and
// its other regions, and the airports claim their old data, the new data, or
// nothing (the reference reader's --claim); whenever the old data may be
// gone, the user was told that the database was erased.
TEST_F(DcpRegionTest, AStopAtAnyStepLeavesTheOldDatabaseTheNewOneOrNone) {
    const Bytes base = Pattern(7000, 8);
    const Bytes obstacles = Pattern(5000, 6);
    const Bytes before = Pattern(70000, 7);
    const Bytes after = Pattern(40000, 11);
    Create("--kind 1 --bad-blocks 3,700,1156");
    const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
    Send(base, 3, static_cast<std::uint32_t>(base.size()));
    Send(obstacles, 39, static_cast<std::uint32_t>(obstacles.size()));
    Send(before, 40, static_cast<std::uint32_t>(before.size()));
    const fs::path start = m_folder.GetPath() / "start.card";
    fs::copy_file(devsim::CardFilePath(devsim::EntryPath(kName)), start);
    const std::string unchanged = "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --serial " +
                                  std::to_string(serial) + " --claim 0:" + Save(base, "base").string() +
                                  " --claim 1:" + Save(obstacles, "obstacles").string() + " --claim 3:-";
    // A claim of nothing passes any --claim: --sizes holds the airports to
    // their old or new size where nothing else may be.
    const std::string old = " --claim 2:" + Save(before, "before").string();
    const std::string sent = " --claim 2:" + Save(after, "after").string();
    const std::string oldSize = " --sizes=-,-," + std::to_string(before.size()) + ",-";
    const std::string sentSize = " --sizes=-,-," + std::to_string(after.size()) + ",-";

    // The steps of a whole send, named from the programmer's trace.
    std::vector<std::string> steps;
    {
        EditEntry([](devsim::ProgrammerEntry_t& e) { e.trace = true; });
        const avntest::AtRequest_t counter(~0u, [] {});
        Send(after, 40, static_cast<std::uint32_t>(after.size()));
        std::ifstream trace(devsim::TraceFilePath(devsim::EntryPath(kName)));
        for (std::string line; std::getline(trace, line);) {
            const std::size_t in = line.find("in=");
            steps.push_back(line.rfind("vendor", 0) == 0 ? "vendor " + line.substr(in + 15, 2)
                                                         : line.substr(0, line.find(' ')));
        }
        ASSERT_EQ(steps.size(), counter.GetCount());
        EditEntry([](devsim::ProgrammerEntry_t& e) { e.trace = false; });
    }
    std::vector<avntest::StopCase_t> all;
    for (unsigned k = 0; k < steps.size(); ++k) {
        for (const avntest::Stop_t stop : {avntest::Stop_t::Abort, avntest::Stop_t::HungAbort,
                                           avntest::Stop_t::Refusal, avntest::Stop_t::Pull}) {
            all.push_back({k, stop});
        }
    }
    // The first change (block 0's copy, then block 0 without the size), the
    // room's erase, the first data block, and the last rewrite of block 0.
    const auto first = [&](const std::string& step, std::size_t from = 0) {
        return static_cast<unsigned>(std::find(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end(), step) -
                                     steps.begin());
    };
    const auto last = [&](const std::string& step) {
        return static_cast<unsigned>(steps.rend() - std::find(steps.rbegin(), steps.rend(), step) - 1);
    };
    const unsigned firstErase = first("vendor 85");
    const unsigned roomErase = first("vendor 85", first("vendor 86") + 1);
    const std::vector<avntest::StopCase_t> always = {
        {firstErase, avntest::Stop_t::Pull},
        {roomErase + 100, avntest::Stop_t::Abort},
        {first("vendor 86", roomErase) + 1, avntest::Stop_t::Refusal},
        {last("vendor 86") + 2, avntest::Stop_t::Refusal},
    };
    const std::vector<avntest::StopCase_t> chosen = avntest::ChooseStopCases(all, always, 4);
    RecordProperty("cases", static_cast<int>(chosen.size()));
    RecordProperty("of", static_cast<int>(all.size()));
    for (const avntest::StopCase_t& stop : chosen) {
        SCOPED_TRACE("replay: SKYFERRY_CARD_STOP=" + stop.Spec() + " (" + steps.at(stop.request) + ")");
        RestoreCard(start);
        EditEntry([](devsim::ProgrammerEntry_t& e) { e.card.inserted = true; });
        m_abort.Reset();
        std::wstring outcome;
        bool stoppedUntold = false;
        {
            const avntest::AtRequest_t at(stop.request, [&] {
                switch (stop.stop) {
                case avntest::Stop_t::HungAbort:
                    EditEntry([](devsim::ProgrammerEntry_t& e) { e.faults.hangAfterChanges = 0; });
                    [[fallthrough]];
                case avntest::Stop_t::Abort: m_abort.Set(); break;
                case avntest::Stop_t::Refusal:
                    EditEntry([](devsim::ProgrammerEntry_t& e) { e.faults.refuseAfterChanges = 0; });
                    break;
                default: EditEntry([](devsim::ProgrammerEntry_t& e) { e.card.inserted = false; }); break;
                }
            });
            try {
                outcome = Refusal(after, 40, static_cast<std::uint32_t>(after.size()));
            } catch (const glo::Terminate_t&) {
                stoppedUntold = true;
            }
            EXPECT_GT(at.GetCount(), stop.request) << "the send never got there";
        }
        // What the stop was explains how the send ended: an Abort ends it
        // (told once the card had changed) or comes after its last request;
        // a refusal, a pull or a request a held rewrite gave up on is a
        // failure to talk to the card.
        const bool communication = outcome.rfind(avn::DcpCardCommunicationText, 0) == 0;
        if (stop.stop == avntest::Stop_t::Abort) {
            EXPECT_TRUE(stoppedUntold || outcome == avn::DcpDatabaseErasedText || outcome == L"(sent)") << "aborted";
        } else if (stop.stop == avntest::Stop_t::HungAbort) {
            EXPECT_TRUE(stoppedUntold || outcome == avn::DcpDatabaseErasedText || communication) << "aborted, hung";
        } else {
            EXPECT_TRUE(communication) << "not a communication failure";
        }
        m_abort.Reset();
        EditEntry([](devsim::ProgrammerEntry_t& e) {
            e.card.inserted = true;
            e.faults.hangAfterChanges.reset();
            e.faults.refuseAfterChanges.reset();
        });
        EXPECT_EQ(avn::AvtnDcp_t(kPath, m_abort).GetUnitId(), serial);
        std::string claims = old + oldSize;
        if (outcome == L"(sent)") {
            claims = sent + sentSize;
        } else if (!stoppedUntold && outcome.find(avn::DcpDatabaseErasedText) != std::wstring::npos) {
            claims = old + sent + " --claim 2:-";
        }
        EXPECT_EQ(Read(kKind1, 0x1200000 / kKind1.block + 8, unchanged + claims), 0)
            << (stoppedUntold ? "stopped untold" : glo::WideToNarrow(outcome, glo::Utf8CodePage));
    }
}

// A card pulled while block 0 is rewritten - erased, its new bytes not yet
// written - gets back, when it is next opened, what block 0 held before that
// rewrite: the directory with its sizes in use (and on a 256 MB card its
// offsets, without which the card would be unknown), the serial number, and
// the base map's bytes that share the block. A region whose size in use is
// already 0 has block 0 erased only once its data is on the card.
TEST_F(DcpRegionTest, ACardPulledWhileBlock0IsRewrittenGetsItsDirectoryAndSerialNumberBack) {
    constexpr std::uint32_t b1 = kKind1.block;
    constexpr std::uint32_t b2 = kKind2.block;
    struct Case_t {
        const char* name;
        const Layout& kind;
        std::uint32_t region;
        bool armedInTheData;  // else before the transfer
        const char* sizes;    // as the reader takes them, after the card is back
    };
    const Case_t cases[] = {
        {"128 MB, airports, sizing the region to 0", kKind1, 40, false, "7000,5000,70000,-"},
        {"128 MB, airports, recording the new size", kKind1, 40, true, "7000,5000,0,-"},
        {"128 MB, base map sharing block 0", kKind1, 3, false, "0,5000,70000,-"},
        {"256 MB, airports already of size 0", kKind2, 40, false, "0,0,0,0"},
    };
    const Bytes obstacles = Pattern(5000, 6);
    const Bytes airports = Pattern(70000, 7);
    const Bytes base = Pattern(7000, 8);
    const Bytes again = Pattern(3 * b2, 9);
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const bool kind1 = &c.kind == &kKind1;
        std::string offsets;
        if (kind1) {
            Create("--kind 1 --bad-blocks 3,700,1156");
            Send(obstacles, 39, static_cast<std::uint32_t>(obstacles.size()));
            Send(airports, 40, static_cast<std::uint32_t>(airports.size()));
            // The base map's size 0 first: its next transfer erases block 0
            // only for the block it shares with the directory.
            Send(base, 3, c.region == 3 ? 0 : static_cast<std::uint32_t>(base.size()));
            offsets = "1024,0xa00000,0x1200000,0x1e00000,502";
        } else {
            Create("--kind 2 --bad-blocks 2,9");
            PutBlock0(Directory256({b2 + 100, 6 * b2, 8 * b2, 12 * b2, 1000}), b2);
            offsets = Hex(b2 + 100) + "," + Hex(6 * b2) + "," + Hex(8 * b2) + "," + Hex(12 * b2) + ",1000";
        }
        const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
        const Bytes block0 = Block0Data(c.kind);

        const std::uint32_t size = c.region == 3 ? 3 * b1 : 3 * c.kind.block;
        if (c.armedInTheData) {
            m_progress.eventPhase = ioa::Phase_t::UserDataTransfer;
            m_progress.eventAt = 1;
            m_progress.event = [this] { PullCardOnceBlock0IsErased(); };
        } else {
            PullCardOnceBlock0IsErased();
        }
        EXPECT_EQ(Refusal(again, c.region, size), FailedText());
        EXPECT_EQ(m_progress.event, nullptr) << "the transfer never got there";
        PutTheCardBack();

        avn::AvtnDcp_t target(kPath, m_abort);
        EXPECT_EQ(target.GetUnitId(), serial);
        EXPECT_NO_THROW(target.CheckTawsSupport());
        std::string arguments = "--offsets " + offsets + " --sizes " + c.sizes + " --serial " + std::to_string(serial);
        if (!kind1) {
            // The data went onto the card before block 0 was first erased.
            const Bytes sent(again.begin(), again.begin() + size);
            arguments += " --region " + Hex(8 * b2) + ":" + Save(sent, "sent").string();
        }
        EXPECT_EQ(Read(c.kind, kind1 ? 0x1200000 / b1 + 8 : 16, arguments), 0);
        if (!c.armedInTheData) {
            EXPECT_TRUE(Block0Data(c.kind) == block0);
        }
    }
}

// A card pulled as block 0 is rewritten gets back the directory of the step
// before, and all it claims is on the card. On a 128 MB card: a terrain past
// 0x7EC0000 pulled as its old size is cleared, after airports whose second
// send was stopped once its first block was on the card (the directory
// rightly claimed none of them), or beside obstacles. On a 256 MB card whose
// airports' room holds the first place of the copy: the airports' data takes
// the copy there, and their new size is written with a copy at another place.
TEST_F(DcpRegionTest, APullAfterAStopOrBesideOtherRegionsBringsBackOnlyWhatTheCardHolds) {
    constexpr std::uint32_t b1 = kKind1.block;
    constexpr std::uint32_t b2 = kKind2.block;
    const Bytes terrain = Pattern(3 * b1, 1);
    const Bytes airports = Pattern(70000, 2);
    const Bytes obstacles = Pattern(5000, 3);
    const Bytes large = Pattern(5 * b2, 4);
    struct Case_t {
        const char* name;
        bool kind1;
        std::vector<std::pair<std::uint32_t, const Bytes*>> sent;
        bool stopAirports;  // a second airport send stopped after its first block
        std::uint32_t region;  // pulled as block 0 is first erased
        std::uint32_t size;
        bool pullInTheData;  // else as the old size is cleared
        std::array<const Bytes*, 4> whole;  // base map to terrain, afterwards
        const char* sizes;
    };
    const std::uint32_t largeTerrain = 0x7EC0000 - 0x1E00000 + b1;
    const Case_t cases[] = {
        {"a stopped airport send, then a large terrain", true, {{33, &terrain}, {40, &airports}}, true, 33,
         largeTerrain, false, {nullptr, nullptr, &airports, &terrain}, "-,-,0,49152"},
        {"obstacles, then a large terrain", true, {{33, &terrain}, {39, &obstacles}}, false, 33, largeTerrain, false,
         {nullptr, &obstacles, nullptr, &terrain}, "-,5000,-,49152"},
        {"256 MB, airports over a place", false, {{39, &obstacles}}, false, 40, 5 * b2, true,
         {nullptr, &obstacles, nullptr, nullptr}, "0,5000,0,0"},
    };
    const fs::path sparse = m_folder.GetPath() / "large";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, largeTerrain);
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::string offsets = "1024,0xa00000,0x1200000,0x1e00000,502";
        if (c.kind1) {
            Create("--kind 1 --bad-blocks 3,700,1156");
        } else {
            // The card's first place, physical block 511, is logical block
            // 509 here: in the airports' room.
            Create("--kind 2 --bad-blocks 2,9");
            PutBlock0(Directory256({b2 + 100, 6 * b2, 505 * b2, 515 * b2, 1000}), b2);
            offsets = Hex(b2 + 100) + "," + Hex(6 * b2) + "," + Hex(505 * b2) + "," + Hex(515 * b2) + ",1000";
        }
        const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
        for (const auto& [region, data] : c.sent) {
            Send(*data, region, static_cast<std::uint32_t>(data->size()));
        }
        if (c.stopAirports) {
            m_progress.eventPhase = ioa::Phase_t::UserDataTransfer;
            m_progress.eventAt = b1;
            m_progress.event = [this] { m_abort.Set(); };
            EXPECT_EQ(Refusal(airports, 40, static_cast<std::uint32_t>(airports.size())), StoppedText());
            m_abort.Reset();
        }
        if (c.pullInTheData) {
            m_progress.eventPhase = ioa::Phase_t::UserDataTransfer;
            m_progress.eventAt = 1;
            m_progress.event = [this] { PullCardOnceBlock0IsErased(); };
        } else {
            PullCardOnceBlock0IsErased();
        }
        bin::ifstream in(sparse.wstring());
        bin::imemstream data(large.data(), static_cast<std::uint32_t>(large.size()));
        EXPECT_EQ(Refusal(c.kind1 ? static_cast<bin::istream&>(in) : data, c.region, c.size), FailedText());
        EXPECT_EQ(m_progress.event, nullptr) << "the transfer never got there";
        PutTheCardBack();

        avn::AvtnDcp_t target(kPath, m_abort);
        EXPECT_EQ(target.GetUnitId(), serial);
        EXPECT_NO_THROW(target.CheckTawsSupport());
        EXPECT_EQ(Read(c.kind1 ? kKind1 : kKind2, c.kind1 ? 0x1E00000 / b1 + 8 : 16,
                       "--offsets " + offsets + " --sizes=" + c.sizes + " --serial " + std::to_string(serial) +
                           Claims(c.whole)),
                  0);
    }
}

// A pull at each rewrite of block 0 in turn, over a sequence of sends with a
// stop in the middle: put back and opened, the card keeps its serial number,
// and every size its directory claims is that region's last whole data, on
// the card byte for byte.
TEST_F(DcpRegionTest, APullAtAnyRewriteOfBlock0LeavesOnlyClaimsOfWholeData) {
    constexpr std::uint32_t b = kKind1.block;
    struct Step_t {
        std::uint32_t region;
        Bytes data;
        bool stopped;  // once its first block is on the card
    };
    const Bytes base = Pattern(40000, 1);  // from block 0 across the bad block 3
    const Step_t steps[] = {
        {39, Pattern(5000, 2), false},
        {40, Pattern(70000, 3), false},
        {40, Pattern(20000, 4), true},
        {3, Pattern(20000, 5), false},
    };
    const auto index = [](std::uint32_t region) -> std::size_t { return region == 3 ? 0 : region == 39 ? 1 : 2; };
    // Each pull starts from the card after the first send, which wrote the
    // blank card's directory.
    Create("--kind 1 --bad-blocks 3,700,1156");
    const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
    Send(base, 3, static_cast<std::uint32_t>(base.size()));
    const fs::path card = devsim::CardFilePath(devsim::EntryPath(kName));
    const fs::path start = m_folder.GetPath() / "start.card";
    fs::copy_file(card, start);
    for (std::uint64_t pullAt = 0;; ++pullAt) {
        SCOPED_TRACE("pulled at erase " + std::to_string(pullAt) + " of block 0");
        fs::copy_file(start, card, fs::copy_options::overwrite_existing);
        PullCardOnceBlock0IsErased(pullAt);
        std::array<const Bytes*, 4> whole{&base};
        bool pulled = false;
        for (const Step_t& step : steps) {
            const auto size = static_cast<std::uint32_t>(step.data.size());
            if (step.stopped) {
                m_progress.eventPhase = ioa::Phase_t::UserDataTransfer;
                m_progress.eventAt = b;
                m_progress.event = [this] { m_abort.Set(); };
            }
            try {
                Send(step.data, step.region, size);
                ASSERT_FALSE(step.stopped);
                whole[index(step.region)] = &step.data;
            } catch (const avn::AvtnDeviceError_t& e) {
                if (step.stopped && e.GetMessage() == StoppedText()) {
                    m_abort.Reset();
                    continue;
                }
                EXPECT_EQ(e.GetMessage(), FailedText());
                pulled = true;
                break;
            }
        }
        m_progress.event = nullptr;
        if (!pulled) {
            // Each send rewrote block 0 at least once.
            EXPECT_GE(pullAt, std::size(steps));
            break;
        }
        PutTheCardBack();
        EXPECT_EQ(avn::AvtnDcp_t(kPath, m_abort).GetUnitId(), serial);
        EXPECT_EQ(Read(kKind1, 0x1200000 / b + 8,
                       "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --serial " +
                           std::to_string(serial) + Claims(whole)),
                  0);
    }
}

// Cards whose fixed places of the copy of block 0 all hold data, the base
// map sharing block 0 with the directory. Each card size in a suite of its
// own: each runs a send as many times as it changes the card.
class DcpFullRooms128Test : public DcpRegionTest {};
class DcpFullRooms256Test : public DcpRegionTest {};

// A 128 MB card's base map, obstacles and airports each reach the last block
// of their rooms; its terrain is empty (the copy goes to its last block) or
// fills its room, which leaves the last block to the copy all the same.
TEST_F(DcpFullRooms128Test, APullAtAnyChangeOfASendClaimsOnlyWholeData) {
    PullAtEveryChange({kKind1, "--kind 1 --bad-blocks 3,700,1156", {1024, 0xA00000, 0x1200000, 0x1E00000, 502},
                       {10451969, 8339457, 12517377, 0}, 5000, 0x1E00000 / kKind1.block + 3, 8191, "3,700,1156"});
}

TEST_F(DcpFullRooms128Test, WithEveryRegionFillingItsRoomTheLastBlockKeepsTheCopy) {
    PullAtEveryChange({kKind1, "--kind 1 --bad-blocks 3,700,1156", {1024, 0xA00000, 0x1200000, 0x1E00000, 502},
                       {10451969, 8339457, 12517377, kFillsItsRoom}, 5000, 0, 8191, "3,700,1156"});
}

// A 256 MB card whose airports (5 blocks) and terrain (66 MB) reach a
// quarter and half way into it, its base map inside block 0 (the obstacles'
// room, which each send erases, is two blocks): the copy goes to block 1.
TEST_F(DcpFullRooms256Test, APullAtAnyChangeOfASendClaimsOnlyWholeData) {
    constexpr std::uint32_t b = kKind2.block;
    PullAtEveryChange({kKind2, "--kind 2 --bad-blocks 2,9", {4096, 503 * b, 505 * b, 515 * b, 1000},
                       {40000, 5000, 5 * b, 506 * b + 1}, 7000, 1024, 1, "2,9"});
}

// The same card with its base map reaching into block 1 and its terrain
// filling its room: only the last block is left for the copy.
TEST_F(DcpFullRooms256Test, WithEveryRegionFillingItsRoomTheLastBlockKeepsTheCopy) {
    constexpr std::uint32_t b = kKind2.block;
    PullAtEveryChange({kKind2, "--kind 2 --bad-blocks 2,9", {4096, 503 * b, 505 * b, 515 * b, 1000},
                       {200000, 5000, 5 * b, kFillsItsRoom}, 7000, 0, 2047, "2,9"});
}

// With the base map past block 0 as well, only the card's last good block
// is left for the copy of block 0: a pull as block 0 is first erased in a
// send leaves the card known, with its serial number, claiming whole data.
TEST_F(DcpFullRooms256Test, ItsLastGoodBlockKeepsTheCopyWhenTheOtherPlacesHoldData) {
    constexpr std::uint32_t b = kKind2.block;
    const std::array<std::uint32_t, 5> offsets = {b + 100, 6 * b, 505 * b, 515 * b, 1000};
    const std::array<std::uint32_t, 4> sizes = {40000, 5000, 5 * b, 506 * b + 1};
    Create("--kind 2 --bad-blocks 2,9");
    PutBlock0(Directory256(offsets), b);
    const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
    const std::array<fs::path, 4> data = PutSentRegions(kKind2, offsets, sizes, serial);
    PullCardOnceBlock0IsErased();
    EXPECT_EQ(Refusal(Pattern(7000, 9), 39, 7000), FailedText());
    PutTheCardBack();

    avn::AvtnDcp_t target(kPath, m_abort);
    EXPECT_NO_THROW(target.CheckTawsSupport());
    EXPECT_EQ(target.GetUnitId(), serial);
    std::string arguments = "--offsets " + Hex(offsets[0]) + "," + Hex(offsets[1]) + "," + Hex(offsets[2]) + "," +
                            Hex(offsets[3]) + ",1000 --serial " + std::to_string(serial) + " --sizes=" +
                            std::to_string(sizes[0]) + "," + std::to_string(sizes[1]) + "," +
                            std::to_string(sizes[2]) + "," + std::to_string(sizes[3]);
    for (std::size_t i = 0; i < 4; ++i) {
        arguments += " --claim " + std::to_string(i) + ":" + data[i].string();
    }
    EXPECT_EQ(Read(kKind2, 0, arguments), 0);
}

// A Stop, a request the card refuses, or a Stop over a request that hangs,
// while block 0 is rewritten for the base map's first bytes (its bytes
// after the directory's page written, that page not yet): the Stop waits for
// the rewrite, whose hung request fails at a short time-out of its own, so
// the send ends within seconds. When the transfer returns, the card as it
// stands, not opened again, has its directory, serial number and table, and
// claims only whole data.
TEST_F(DcpRegionTest, AStopOrARefusalInsideABlock0RewriteLeavesTheCardWhole) {
    constexpr std::uint32_t b = kKind1.block;
    const Bytes obstacles = Pattern(5000, 6);
    const Bytes base = Pattern(7000, 8);
    const Bytes again = Pattern(3 * b, 9);
    enum class Event_t { Stop, Refusal, StopOverAHang };
    for (const Event_t event : {Event_t::Stop, Event_t::Refusal, Event_t::StopOverAHang}) {
        SCOPED_TRACE(event == Event_t::Stop ? "stopped" : event == Event_t::Refusal ? "a request refused"
                                                                                     : "stopped, a request hung");
        Create("--kind 1 --bad-blocks 3,700,1156");
        const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
        Send(obstacles, 39, static_cast<std::uint32_t>(obstacles.size()));
        Send(base, 3, static_cast<std::uint32_t>(base.size()));
        m_progress.eventPhase = ioa::Phase_t::UserData;
        m_progress.eventAt = 1;
        const auto started = std::chrono::steady_clock::now();
        if (event == Event_t::Stop) {
            m_progress.event = [this] { m_abort.Set(); };
            EXPECT_EQ(Refusal(again, 3, 3 * b), StoppedText());
        } else {
            const bool hang = event == Event_t::StopOverAHang;
            m_progress.event = [this, hang] {
                EditEntry([hang](devsim::ProgrammerEntry_t& e) {
                    (hang ? e.faults.hangAfterChanges : e.faults.refuseAfterChanges) = 0;
                });
                if (hang) {
                    m_abort.Set();
                }
            };
            EXPECT_EQ(Refusal(again, 3, 3 * b), FailedText());
        }
        // A hung request inside the rewrite ends at the held requests' own
        // time-out, not at a request's (far longer) one.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(usb::EzUsbDevice_t::HeldRequestTimeout + 2000));
        EXPECT_EQ(m_progress.event, nullptr) << "the transfer never got there";
        m_abort.Reset();
        EXPECT_EQ(Read(kKind1, 0,
                       "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --sizes 0,5000,-,- "
                       "--serial " + std::to_string(serial) + " --claim 1:" + Save(obstacles, "obstacles").string()),
                  0);
    }
}

// Directories of 256 MB cards whose sends would cost the card bytes that
// are not theirs, or end in an internal check: a region that starts inside
// an erase block (its neighbour's first bytes), a base map over the
// bad-block table's area of block 0 (kept at every write), a serial number
// inside a region's room, inside the base map's first block (which a base
// map send erases), or in the block kept for the copy of block 0. Each is an
// unknown card, refused before anything is written.
TEST_F(DcpRegionTest, ADirectoryWhoseSendsWouldCostOtherBytesIsAnUnknownCard) {
    constexpr std::uint32_t b = kKind2.block;
    // The card's last whole good block, with bad blocks 2 and 9.
    constexpr std::uint32_t kept = (2048 - 2 - 1) * b;
    struct Case_t {
        const char* name;
        std::array<std::uint32_t, 5> offsets;
    };
    const Case_t cases[] = {
        {"obstacles inside a block", {b + 100, 6 * b + 100, 8 * b, 12 * b, 1000}},
        {"the base map at the table's area", {2048, 6 * b, 8 * b, 12 * b, 1000}},
        {"the base map before the table's area", {1024, 6 * b, 8 * b, 12 * b, 500}},
        {"the base map right after the directory", {120, 6 * b, 8 * b, 12 * b, 1000}},
        {"the serial number inside the base map's room", {4096, 6 * b, 8 * b, 12 * b, 5000}},
        {"the serial number inside the terrain's room", {4096, 6 * b, 8 * b, 12 * b, 20 * b}},
        {"the serial number before the base map in its block", {b + 100, 6 * b, 8 * b, 12 * b, b + 8}},
        {"the serial number in the block kept for the copy", {4096, 6 * b, 8 * b, 12 * b, kept + 8}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        Create("--kind 2 --bad-blocks 2,9");
        PutBlock0(Directory256(c.offsets), b);
        const Bytes card = CardFile();
        for (const std::uint32_t region : {3u, 39u}) {
            EXPECT_EQ(Refusal(Pattern(40000, 1), region, 40000), avn::DcpNoTawsText) << region;
        }
        EXPECT_EQ(CardFile(), card);
        // The TAWS check and the serial number say the same of the card.
        for (const bool serial : {false, true}) {
            try {
                avn::AvtnDcp_t target(kPath, m_abort);
                serial ? static_cast<void>(target.GetUnitId()) : target.CheckTawsSupport();
                ADD_FAILURE() << "taken";
            } catch (const avn::AvtnDeviceError_t& e) {
                EXPECT_EQ(e.GetMessage(), L"The data card inserted in the programmer does not support TAWS updates.");
            }
        }
    }
}

// A table that reserves bytes at the card's end leaves its last block
// short: the terrain's room is whole blocks, up to the last whole block
// (kept for the copy of block 0), and its transfer is written.
TEST_F(DcpRegionTest, TheTerrainOfACardWhoseTableReservesBytesIsWholeBlocks) {
    constexpr std::uint32_t b = kKind1.block;
    Create("--kind 1 --bad-blocks 3,700,1156");
    ReserveTableByte({3, 700, 1156}, 3);
    std::uint32_t room = 0;
    {
        usb::AvtnNandDataCard_t card(m_abort, kPath);
        ASSERT_EQ(card.GetCapacity() % b, b - 3);
        room = card.GetRegionSize(33);
        EXPECT_EQ(room, (card.GetCapacity() / b - 1) * b - 0x1E00000);
    }
    const Bytes terrain = Pattern(1000, 5);
    Send(terrain, 33, 1000);
    EXPECT_EQ(Refusal(terrain, 33, room + 1), L"The terrain data will not fit on the data card.");
    EXPECT_EQ(Read(kKind1, 0x1E00000 / b + 8,
                   "--expect-bad 3,700,1156 --offsets 1024,0xa00000,0x1200000,0x1e00000,502 --sizes=-,-,-,1000 "
                   "--region 0x1e00000:" + Save(terrain, "terrain").string()),
              0);
}

// Every operation of the programmer holds it, queries too: while another
// transfer holds it (another program's, another thread's), a region send,
// the serial number query, the TAWS check and a card image write are each
// told that it is in use and leave the card as it was, byte for byte - also
// a card whose opening would write to it, its directory erased by a pull
// while a copy of block 0 stands elsewhere. Once the other has let go, the
// card opens and gets its block 0 back.
TEST_F(DcpRegionTest, EveryOperationFindsTheProgrammerAnotherTransferHoldsInUse) {
    Create("--kind 1 --bad-blocks 3,700,1156");
    const Bytes obstacles = Pattern(5000, 6);
    Send(obstacles, 39, static_cast<std::uint32_t>(obstacles.size()));
    const std::uint32_t serial = avn::AvtnDcp_t(kPath, m_abort).GetUnitId();
    PullCardOnceBlock0IsErased();
    EXPECT_EQ(Refusal(Pattern(70000, 7), 40, 70000), FailedText());
    PutTheCardBack();
    ASSERT_TRUE(DirectoryErased(kKind1));
    const Bytes card = CardFile();
    const fs::path image = Save(Pattern(30000, 1), "plans.img");

    const struct {
        const char* name;
        std::function<void(avn::AvtnDcp_t&)> run;
    } operations[] = {
        {"region send",
         [&](avn::AvtnDcp_t& target) {
             bin::imemstream in(obstacles.data(), static_cast<std::uint32_t>(obstacles.size()));
             target.Transfer(in, 40, static_cast<std::uint32_t>(obstacles.size()), m_progress);
         }},
        {"serial number", [](avn::AvtnDcp_t& target) { target.GetUnitId(); }},
        {"TAWS check", [](avn::AvtnDcp_t& target) { target.CheckTawsSupport(); }},
        {"TAWS databases", [](avn::AvtnDcp_t& target) { target.GetTawsDatabases(); }},
        {"card image write",
         [&](avn::AvtnDcp_t& target) {
             thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
             target.WriteCardImage(image.wstring(), m_abort, progress);
         }},
    };
    for (const bool process : {true, false}) {
        SCOPED_TRACE(process ? "held by another program" : "held by another thread");
        const usbtest::OtherTransfer_t other(kPath, process);
        ASSERT_TRUE(other.IsHolding());
        for (const auto& operation : operations) {
            SCOPED_TRACE(operation.name);
            avn::AvtnDcp_t target(kPath, m_abort);
            try {
                operation.run(target);
                ADD_FAILURE() << "not refused";
            } catch (const avn::AvtnDeviceError_t& e) {
                EXPECT_EQ(e.GetMessage(), avn::DcpInUseText);
                EXPECT_EQ(e.GetStyle(), 48u);
            }
            EXPECT_TRUE(CardFile() == card);
        }
    }
    EXPECT_EQ(avn::AvtnDcp_t(kPath, m_abort).GetUnitId(), serial);
    EXPECT_FALSE(DirectoryErased(kKind1));
}

TEST_F(DcpRegionTest, TawsSupportIsTheNandAviationCard) {
    Create("--kind 1");
    avn::AvtnDcp_t target(kPath, m_abort);
    EXPECT_NO_THROW(target.CheckTawsSupport());
    const std::vector<avn::TawsDatabase_t> databases = target.GetTawsDatabases();
    ASSERT_EQ(databases.size(), 3u);
    EXPECT_EQ(databases[0].region, 39);
    EXPECT_EQ(databases[1].region, 40);
    EXPECT_EQ(databases[2].region, 33);
    for (const avn::TawsDatabase_t& d : databases) {
        EXPECT_EQ(d.partNumber.size(), 12u);
        EXPECT_EQ(d.mark, 120);
    }
    EXPECT_THROW(target.GetUnitAvdInfo(), glo::Assert_t);

    struct Case {
        const char* options;
        std::wstring text;
    };
    const Case cases[] = {
        {"--kind 4", L"The data card inserted in the programmer does not support TAWS updates."},
        {"--chip 98:73", L"The data card inserted in the programmer does not support TAWS updates."},
        {"--kind 2", L"The data card inserted in the programmer does not support TAWS updates."},
        {"--kind 1 --no-card", avn::DcpCardCommunicationText},
        {"--kind 1 --no-table", avn::DcpCardCommunicationText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Create(c.options);
        for (int call = 0; call < 2; ++call) {
            try {
                call == 0 ? target.CheckTawsSupport() : static_cast<void>(target.GetTawsDatabases());
                ADD_FAILURE() << "passed";
            } catch (const avn::AvtnDeviceError_t& e) {
                EXPECT_EQ(e.GetMessage(), c.text);
                EXPECT_EQ(e.GetStyle(), 48u);
            }
        }
    }
    devsim::RemoveDevice(kName);
    EXPECT_THROW(target.CheckTawsSupport(), avn::AvtnDeviceError_t);
}

}  // namespace
