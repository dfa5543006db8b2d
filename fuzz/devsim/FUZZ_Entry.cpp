// A simulated programmer's entry file as a person or a test may leave it:
// parsed (a malformed entry is glo::Exception_t naming its line), written
// back the way the tool writes it (the same entry must read back), and
// plugged in, so that the programmer reads it for every control call of a
// short session: identification, description, serial number, a read, a
// write and an erase with its status blocks. A damaged entry gives the
// driver's error codes, never a crash, a hang or a card of the size some
// field asks for.
#include "FUZZ_Support.h"

#include "DEVSIM_DeviceFile.h"
#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "vrlx1300-0";

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz devsim entry: %s\n", what);
    std::abort();
}

std::optional<devsim::ProgrammerEntry_t> Parse(const std::string& text) {
    try {
        return devsim::ParseEntry(text, "fuzz");
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        return std::nullopt;
    }
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A control call of the driver; the answer does not matter here.
void Control(devsim::Handle_t device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
             std::uint32_t outSize) {
    std::uint32_t returned = 0;
    const bool done = devsim::DeviceIoControl(device, code, in, inSize, out, outSize, &returned);
    if (done && returned > outSize) {
        Finding("the driver answered more bytes than the buffer holds");
    }
}

void Vendor(devsim::Handle_t device, bool in, std::uint8_t request, void* data, std::uint32_t size) {
    const std::uint8_t block[10] = {static_cast<std::uint8_t>(in ? 1 : 0), 2, 0, 0, request, 0, 0, 0, 0, 0};
    std::uint8_t none = 0;
    Control(device, devsim::control::VendorRequest, block, sizeof block, data != nullptr ? data : &none, size);
}

void Bulk(devsim::Handle_t device, std::uint32_t code, std::uint32_t pipe, std::vector<std::uint8_t>& data) {
    const std::uint8_t block[4] = {static_cast<std::uint8_t>(pipe), 0, 0, 0};
    Control(device, code, block, sizeof block, data.data(), static_cast<std::uint32_t>(data.size()));
}

// A session as the card driver runs one, with the geometry the entry gives
// (or a NOR card's when it does not parse).
void Session(const std::optional<devsim::ProgrammerEntry_t>& entry) {
    const devsim::Handle_t device = devsim::OpenDevice(std::wstring(devsim::DevicePathPrefix) + L"vrlx1300-0");
    if (device == devsim::InvalidHandle) {
        return;
    }
    const devsim::ChipGeometry_t chip = entry ? entry->card.chip : devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4};
    Control(device, devsim::control::Reset, nullptr, 0, nullptr, 0);
    std::array<std::uint8_t, 64> answer{};
    Vendor(device, true, 0x82, answer.data(), 4);
    Vendor(device, true, 0x8A, answer.data(), 64);
    Vendor(device, true, 0x8C, answer.data(), 4);

    std::uint8_t transfer[10] = {0, chip.addressBytes};
    PutBigEndian32(&transfer[2], 0);
    PutBigEndian32(&transfer[6], chip.PageSize());
    std::vector<std::uint8_t> data(4096);
    Vendor(device, false, 0x81, transfer, sizeof transfer);
    Bulk(device, devsim::control::BulkRead, 0, data);
    Vendor(device, false, 0x83, nullptr, 0);

    std::fill(data.begin(), data.end(), 0x5A);
    Vendor(device, false, 0x86, transfer, sizeof transfer);
    Bulk(device, devsim::control::BulkWrite, 1, data);
    Vendor(device, false, 0x87, nullptr, 0);

    std::uint8_t erase[14] = {0, chip.eraseAddressBytes};
    PutBigEndian32(&erase[2], 0);
    PutBigEndian32(&erase[6], 3);
    PutBigEndian32(&erase[10], static_cast<std::uint32_t>(chip.BlockSize()));
    Vendor(device, false, 0x85, erase, sizeof erase);
    std::vector<std::uint8_t> status(12);
    for (int block = 0; block < 4; ++block) {
        Bulk(device, devsim::control::BulkRead, 0, status);
    }
    Control(device, devsim::control::AbortPipe, transfer, 4, nullptr, 0);
    devsim::CloseDevice(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Bytes(data, size);
    const std::optional<devsim::ProgrammerEntry_t> entry = Parse(text);
    if (entry) {
        const std::string formatted = devsim::FormatEntry(*entry);
        const std::optional<devsim::ProgrammerEntry_t> again = Parse(formatted);
        if (!again || devsim::FormatEntry(*again) != formatted) {
            Finding("an entry written back does not read back the same");
        }
    }

    const fs::path path = devsim::EntryPath(kName);
    fs::create_directories(path.parent_path());
    fs::remove(devsim::CardFilePath(path));
    fs::remove(devsim::TraceFilePath(path));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    Session(entry);
    return 0;
}
