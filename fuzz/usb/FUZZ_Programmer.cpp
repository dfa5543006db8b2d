// What the card driver reads from a card programmer: the card
// identification, the description, the serial number, the status blocks of
// an erase and the card's bytes read back after a write. The input makes
// the simulated programmer answer as a damaged or failing one would: any
// card identification and geometry, any description, short transfers,
// refused requests, a card pulled during the write, any card contents.
// Each is the driver's own error (usb::Exception_t and its kinds,
// usb::EzUsbDeviceError_t, glo::Exception_t of a bad status block,
// avn::WrongCardType_t), never a crash or a hang.
//
//   0      manufacturer     1  device         2  chips        3  flags
//   4..7   serial (LE)      8..9 short-transfer size (LE)     10..13 pull-card-after (LE)
//   14..19 geometry: size, block, page exponents, spare, erase and read-write address bytes
//   20     description length, then the description
//   rest   the card file's bytes
#include "FUZZ_Support.h"

#include "DEVSIM_Devices.h"
#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"
#include "THR_PhasedProgress.h"
#include "USB_AvtnErrors.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_CardGeometry.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"
#include "WIN_Event.h"
#include "impl/USB_WireBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <typeinfo>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "vrlx1300-0";
const std::wstring kPath = L"\\\\.\\vrlx1300-0";
constexpr std::size_t kHeader = 21;

struct Input_t {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t At(std::size_t i) const { return i < size ? data[i] : 0; }
    std::uint32_t Le(std::size_t i, int bytes) const {
        std::uint32_t value = 0;
        for (int b = 0; b < bytes; ++b) {
            value |= std::uint32_t{At(i + b)} << (8 * b);
        }
        return value;
    }
};

devsim::ProgrammerEntry_t EntryOf(const Input_t& in) {
    devsim::ProgrammerEntry_t entry;
    const std::uint8_t flags = in.At(3);
    entry.card.inserted = (flags & 1) != 0;
    entry.card.manufacturer = in.At(0);
    entry.card.device = in.At(1);
    entry.card.chips = in.At(2);
    entry.card.serial = in.Le(4, 4);
    if ((flags & 2) != 0) {
        entry.faults.shortTransfer = in.Le(8, 2);
    }
    if ((flags & 4) != 0) {
        entry.faults.pullCardAfter = in.Le(10, 4) % (1u << 20);
    }
    static const char* const refusable[] = {"bulk-read", "bulk-write", "0x85", "0x8c", "0x8a"};
    for (int i = 0; i < 5; ++i) {
        if ((flags & (8u << i)) != 0) {
            entry.faults.refused.insert(refusable[i]);
        }
    }
    // Exponents within what an entry may hold; the simulator still refuses
    // an inconsistent geometry.
    const auto exponent = [&](std::size_t i, unsigned bound) { return static_cast<std::uint8_t>(in.At(i) % bound); };
    entry.card.chip = devsim::ChipGeometry_t{exponent(14, 41), exponent(15, 32), exponent(16, 17),
                                             in.At(17),        in.At(18),        in.At(19)};
    const std::size_t length = std::min<std::size_t>(in.At(20) % 65, in.size > kHeader ? in.size - kHeader : 0);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(in.At(kHeader + i));
        entry.description += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return entry;
}

// A programmer whose entry the simulator refuses answers with errors only;
// the entry is written as the tool writes it either way.
void Plug(const Input_t& in) {
    const devsim::ProgrammerEntry_t entry = EntryOf(in);
    const fs::path path = devsim::EntryPath(kName);
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << devsim::FormatEntry(entry);
    }
    const std::size_t skip = std::min(in.size, kHeader + in.At(20) % 65);
    std::ofstream card(devsim::CardFilePath(path), std::ios::binary | std::ios::trunc);
    card.write(reinterpret_cast<const char*>(in.data + skip), static_cast<std::streamsize>(in.size - skip));
}

// A bad status block is a plain glo::Exception_t without a message.
bool IsStatusFailure(const glo::Exception_t& failure) {
    return typeid(failure) == typeid(glo::Exception_t) && failure.GetMessage().empty();
}

template <typename Body_t>
void Expect(Body_t body) {
    try {
        body();
    } catch (const usb::Exception_t&) {
    } catch (const usb::EzUsbDeviceError_t&) {
    } catch (const avn::WrongCardType_t&) {
    } catch (const glo::Exception_t& failure) {
        if (!IsStatusFailure(failure)) {
            throw;
        }
    }
}

void Connection(win::Event_t& abort) {
    usb::DataCardDevice_t device(abort, kPath);
    Expect([&] {
        usb::CardId_t id{};
        device.ReadCardId(id);
        (void)usb::ClassifyCardGeometry(usb::LookUpCardGeometry(id));
    });
    Expect([&] { (void)device.IsHighSpeed(); });
    Expect([&] {
        device.EraseBlocks(0, 0, 0, 2, 0x10000);
        for (std::uint32_t sequence = 0; sequence < 2; ++sequence) {
            device.ReadStatus(0, sequence);
        }
    });
    Expect([&] {
        std::vector<std::uint8_t> bytes(4096);
        std::uint32_t received = 0;
        device.BeginRead(0, 0, 4, 0, true);
        device.ReceiveData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), received);
        if (received > bytes.size()) {
            std::fprintf(stderr, "fuzz usb: more bytes received than asked for\n");
            std::abort();
        }
        device.EndRead();
    });
}

void WriteImage(win::Event_t& abort) {
    const fs::path image = devsim::DeviceDirectory() / "image.bin";
    {
        std::vector<char> bytes(5000);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7 | 0x81);
        }
        std::ofstream(image, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    }
    Expect([&] {
        usb::AvtnNorDataCard_t card(abort, kPath);
        card.SetVerifyPause(0);
        (void)card.GetSerialNumber();
        thr::PhasedProgress_t<usb::Phase_t> progress(0, usb::Phase_t{});
        card.WriteImage(image.wstring(), progress);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input_t in{data, size};
    Plug(in);
    win::Event_t abort(true, false);
    Expect([&] { Connection(abort); });
    WriteImage(abort);

    // A status block as it may come off the wire.
    usb::impl::StatusBlock_t block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = in.At(i);
    }
    Expect([&] {
        usb::impl::CheckStatusBlock(block, static_cast<std::uint32_t>(std::min<std::size_t>(size, 12)), in.At(12),
                                    in.At(13));
    });
    return 0;
}
