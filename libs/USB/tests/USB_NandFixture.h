#pragma once
// A NAND data card in the simulated data card programmer "\\.\vrlx1200-0",
// made as the factory leaves it by the devsim tool, with the control calls of
// each step read back from the programmer's trace.

#include "DEVSIM_CardStore.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "THR_PhasedProgress.h"
#include "USB_BadBlockTable.h"
#include "USB_DataCard.h"
#include "USB_Page512.h"
#include "USB_Phase.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace nandtest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

inline constexpr char kName[] = "vrlx1200-0";
inline constexpr wchar_t kPath[] = L"\\\\.\\vrlx1200-0";
// The 16 MB card of 512-byte pages: 1024 blocks of 16 KB, table at 512.
inline constexpr std::uint32_t kBlock = 16384;
inline constexpr std::uint32_t kRawPage = 528;

inline Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + i / 509) | 0x01);
    }
    return bytes;
}

// Runs the devsim tool (on $VORLIX_DEVICE_DIR); its exit status.
inline int Tool(const std::string& arguments) {
    const std::string command = std::string("'") + DEVSIM_TOOL + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::uint8_t> HexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    for (std::string word; in >> word && word.size() == 2;) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

inline std::uint32_t BigEndian(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// One trace line as an event: "read 0 0x4000", "write 0 0x0", "erase 0 0x4000 6",
// "end-read", "end-write", "status", "bulk-read 65472", "bulk-write 528",
// "reset", "id"; a failure adds " error N", a note of the card " (note)".
inline std::string Event(const std::string& line) {
    const std::size_t arrow = line.find(" -> ");
    const std::string result = line.substr(arrow + 4);
    std::string event;
    auto field = [&](const char* key) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos || at > arrow) {
            return Bytes();
        }
        const std::size_t from = at + std::string(key).size();
        const std::size_t to = line.find_first_of("o-", from);
        return HexBytes(line.substr(from, to - from));
    };
    if (line.rfind("vendor", 0) == 0) {
        const Bytes in = field(" in=");
        const Bytes out = field(" out=");
        switch (in.at(4)) {
        case 0x81: event = "read " + std::to_string(out.at(0)) + " " + Hex(BigEndian(out, 2)); break;
        case 0x86: event = "write " + std::to_string(out.at(0)) + " " + Hex(BigEndian(out, 2)); break;
        case 0x85:
            event = "erase " + std::to_string(out.at(0)) + " " + Hex(BigEndian(out, 2)) + " " +
                    std::to_string(BigEndian(out, 6));
            break;
        case 0x83: event = "end-read"; break;
        case 0x87: event = "end-write"; break;
        case 0x82: event = "id"; break;
        case 0x8A: event = "description"; break;
        default: event = "vendor " + Hex(in.at(4));
        }
    } else {
        const std::string kind = line.substr(0, line.find(' '));
        const std::size_t size = line.find("out[");
        const std::string count = size == std::string::npos ? "" : line.substr(size + 4, line.find(']') - size - 4);
        event = kind == "bulk-read" && count == "12" ? "status" : kind + (count.empty() ? "" : " " + count);
    }
    if (result.rfind("error", 0) == 0) {
        event += " " + result;
    }
    const std::size_t note = result.find(" (");
    if (note != std::string::npos) {
        event += result.substr(note);
    }
    return event;
}

// Records what an operation reports, and lets a test act on each position.
class Progress_t : public thr::PhasedProgress_t<usb::Phase_t> {
public:
    Progress_t() : thr::PhasedProgress_t<usb::Phase_t>(0, usb::Phase_t{}) {}

    void SetPhase(usb::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetPhase(phase, total);
        phases.push_back({phase, total});
    }
    void SetPosition(std::uint32_t position) override {
        thr::PhasedProgress_t<usb::Phase_t>::SetPosition(position);
        ++steps;
        if (onPosition) {
            onPosition(position);
        }
    }

    std::vector<std::pair<usb::Phase_t, std::uint32_t>> phases;
    unsigned steps = 0;
    std::function<void(std::uint32_t)> onPosition;
};

class NandCardTest : public ::testing::Test {
protected:
    // A programmer with a factory-made card: "--chip 98:73 --bad-blocks 5,9" ...
    void Create(const std::string& options) {
        ASSERT_EQ(Tool("create " + std::string(kName) + " " + options + " --serial 1 --replace"), 0) << options;
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        entry.trace = true;
        devsim::SetProgrammer(kName, entry);
    }
    void Edit(const std::function<void(devsim::ProgrammerEntry_t&)>& edit) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        edit(entry);
        devsim::SetProgrammer(kName, entry);
    }

    std::unique_ptr<usb::DataCard_t> Open() {
        auto card = std::make_unique<usb::DataCard_t>(m_abort, kPath);
        Events();  // opening is looked at on its own
        return card;
    }

    // The control calls since the last look.
    Lines Events() {
        const fs::path file = m_folder.GetPath() / (std::string(kName) + ".trace");
        Lines events;
        {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                events.push_back(Event(line));
            }
        }
        std::ofstream(file, std::ios::trunc);
        return events;
    }
    static unsigned Count(const Lines& events, const std::string& event) {
        return static_cast<unsigned>(std::count(events.begin(), events.end(), event));
    }
    static Lines Only(const Lines& events, const std::string& prefix) {
        Lines found;
        for (const std::string& e : events) {
            if (e.rfind(prefix, 0) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }
    static bool AnyNote(const Lines& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.find("not held") != std::string::npos; });
    }

    devsim::CardStore_t Store() const {
        const devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(kName);
        return devsim::CardStore_t(devsim::CardFilePath(devsim::EntryPath(kName)), entry.card.RawSize());
    }
    Bytes Raw(std::uint64_t offset, std::size_t count) const {
        Bytes bytes(count);
        Store().Read(offset, bytes.data(), count);
        return bytes;
    }
    void PutRaw(std::uint64_t offset, const Bytes& bytes) const { Store().Load(offset, bytes.data(), bytes.size()); }
    // The data bytes of a physical page as stored (no spare).
    Bytes Page(std::uint64_t page) const {
        Bytes raw = Raw(page * kRawPage, kRawPage);
        raw.resize(512);
        return raw;
    }

    // Rewrites the table record of block 0 (16 MB card of 512-byte pages)
    // so that it also reserves bytes at the end of the card.
    void ReserveTableBytes(std::vector<std::uint16_t> badBlocks, std::uint8_t reserved) const {
        const usb::CardGeometry_t geometry = usb::ChipTableGeometry(5);
        usb::BadBlockRecord_t record;
        record.blocks = std::move(badBlocks);
        record.reserved = reserved;
        Bytes raw(kRawPage, 0xFF);
        usb::SerialiseBadBlockRecord(record, raw.data(), 512);
        usb::Page512_t page(geometry);
        page.SetCounter(1);
        page.EncodeSpare(raw.data());
        PutRaw(kRawPage, raw);
    }

    devsim::ScopedDeviceFolder_t m_folder;
    win::Event_t m_abort{true, false};
    Progress_t m_progress;
};

}  // namespace nandtest
