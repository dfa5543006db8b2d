/*
 * Carries Windows-style device calls to simulated programmers. Opening turns a device path into an
 * entry path, finds or makes the programmer for it and hands out a handle; a control call looks
 * the handle up, has its parameter block checked and passed on, and is traced when the entry asks
 * for it. One process-wide table holds handles and programmers, and its lock is not held while a
 * programmer works, so a slow transfer does not hold up other devices. Failures come back as false
 * or an invalid handle, with the code in the last error.
 */
#include "DEVSIM_DeviceFile.h"

#include "DEVSIM_CardProgrammer.h"
#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace devsim {

namespace {

// The lock guards all the other fields. Several handles may share one programmer, and entries in
// programmers are not removed here, so closing the last handle does not destroy one.
struct Table_t {
    std::mutex lock;
    // Counts up and is not wound back by a close, so a stale handle fails the lookup instead of
    // reaching a later connection.
    Handle_t next = 0x100;
    std::map<Handle_t, std::shared_ptr<CardProgrammer_t>> open;
    // Like hardware, a programmer keeps its state between connections.
    std::map<std::string, std::shared_ptr<CardProgrammer_t>> programmers;
};

Table_t& GetTable() {
    static Table_t table;
    return table;
}

std::shared_ptr<CardProgrammer_t> Find(Handle_t device) {
    Table_t& table = GetTable();
    std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.open.find(device);
    return found == table.open.end() ? nullptr : found->second;
}

std::shared_ptr<CardProgrammer_t> ProgrammerFor(const std::filesystem::path& entry) {
    Table_t& table = GetTable();
    std::lock_guard<std::mutex> hold(table.lock);
    // A new name inserts a null pointer, filled through this reference under the same lock, so two
    // threads opening one entry get the same programmer.
    std::shared_ptr<CardProgrammer_t>& programmer = table.programmers[entry.string()];
    if (!programmer) {
        programmer = std::make_shared<CardProgrammer_t>(entry);
    }
    return programmer;
}

// "\\.\NAME" with NAME a valid entry name, else nothing.
std::string EntryNameOf(const std::wstring& path) {
    const std::wstring prefix = DevicePathPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return std::string();
    }
    std::string name;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        // Only 1 to 0x7F pass, so the narrowing cast below loses nothing and an embedded NUL is
        // refused.
        if (path[i] <= 0 || path[i] >= 0x80) {
            return std::string();
        }
        name += static_cast<char>(path[i]);
    }
    return IsValidEntryName(name) ? name : std::string();
}

bool Fail(std::uint32_t code, std::uint32_t* returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    win::SetLastError(code);
    return false;
}

// Bytes 01 00 00 00 give 1 on any host; each byte is widened before the shift so the top one
// cannot run into a sign bit.
std::uint32_t GetLittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::string HexBytes(const void* data, std::size_t size) {
    std::string text;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // Room for a space, two digits and the closing NUL.
        char cell[4];
        std::snprintf(cell, sizeof cell, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += cell;
    }
    return text;
}

// One control call as the trace file records it.
struct Call_t {
    // The pointers are the caller's and hold only for the duration of the call.
    std::uint32_t code;
    const std::uint8_t* in;
    std::uint32_t inSize;
    std::uint8_t* out;
    std::uint32_t outSize;
};

std::string Describe(const Call_t& call) {
    std::ostringstream line;
    switch (call.code) {
    case control::BulkRead: line << "bulk-read"; break;
    case control::BulkWrite: line << "bulk-write"; break;
    case control::VendorRequest: line << "vendor"; break;
    case control::AbortPipe: line << "abort-pipe"; break;
    case control::Reset: line << "reset"; break;
    default: {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", call.code);
        line << "control " << code;
    }
    }
    if (call.inSize != 0 && call.in != nullptr) {
        line << " in=" << HexBytes(call.in, call.inSize);
    }
    // Outgoing vendor data also travels in the out buffer, so its bytes are shown; other calls
    // give just the length, as in "bulk-read in=00 00 00 00 out[256]".
    const bool sendsData = call.code == control::VendorRequest && call.inSize == 10 && call.in[0] == 0;
    if (sendsData && call.outSize != 0) {
        line << " out=" << HexBytes(call.out, call.outSize);
    } else if (call.outSize != 0) {
        line << " out[" << call.outSize << "]";
    }
    return line.str();
}

void Trace(const std::filesystem::path& entry, const std::string& request, const Result_t& result,
           const Call_t& call) {
    std::ofstream out(TraceFilePath(entry), std::ios::app | std::ios::binary);
    out << request << " -> ";
    if (result.error != 0) {
        out << "error " << result.error << "\n";
        return;
    }
    out << "ok " << result.count;
    // Shows the bytes moved, not the whole buffer offered.
    const bool receivesData = call.code == control::VendorRequest && call.inSize == 10 && call.in[0] == 1;
    if (receivesData && result.count != 0) {
        out << ": " << HexBytes(call.out, result.count);
    }
    if (!result.note.empty()) {
        out << " (" << result.note << ")";
    }
    out << "\n";
}

Result_t Dispatch(CardProgrammer_t& programmer, const Call_t& call) {
    const Result_t invalid{win::ErrorInvalidParameter, 0};
    if (call.outSize != 0 && call.out == nullptr) {
        return invalid;
    }
    // A pipe number is a 4-byte little-endian block; reads are accepted on pipe 0 and writes on
    // pipe 1.
    const bool pipeBlock = call.inSize == 4 && call.in != nullptr;
    switch (call.code) {
    case control::BulkRead:
        return pipeBlock && GetLittleEndian32(call.in) == 0 ? programmer.BulkRead(call.out, call.outSize) : invalid;
    case control::BulkWrite:
        return pipeBlock && GetLittleEndian32(call.in) == 1 ? programmer.BulkWrite(call.out, call.outSize) : invalid;
    case control::AbortPipe:
        return pipeBlock ? programmer.AbortPipe(GetLittleEndian32(call.in)) : invalid;
    case control::Reset:
        return programmer.Reset();
    case control::VendorRequest: {
        // Byte 0 is the direction and byte 4 the request: 01 02 00 00 82 followed by five more
        // bytes becomes VendorIn(0x82). Bytes 3 and 5 to 9 are not looked at.
        if (call.inSize != 10 || call.in == nullptr || call.in[1] != 2 || call.in[2] != 0 || call.in[0] > 1) {
            return invalid;
        }
        const std::uint8_t request = call.in[4];
        return call.in[0] == 0 ? programmer.VendorOut(request, call.out, call.outSize)
                               : programmer.VendorIn(request, call.out, call.outSize);
    }
    default:
        return Result_t{win::ErrorInvalidFunction, 0};
    }
}

}  // namespace

Handle_t OpenDevice(const std::wstring& path) {
    const std::string name = EntryNameOf(path);
    if (name.empty()) {
        win::SetLastError(win::ErrorFileNotFound);
        return InvalidHandle;
    }
    std::shared_ptr<CardProgrammer_t> programmer = ProgrammerFor(DeviceDirectory() / name);
    const Result_t opened = programmer->Open();
    if (opened.error != 0) {
        win::SetLastError(opened.error);
        return InvalidHandle;
    }
    Table_t& table = GetTable();
    // Taken only now because ProgrammerFor locks the same non-recursive mutex; a refused Open has
    // used up no handle.
    std::lock_guard<std::mutex> hold(table.lock);
    const Handle_t handle = table.next++;
    table.open.emplace(handle, std::move(programmer));
    return handle;
}

bool DeviceIoControl(Handle_t device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned) {
    const std::shared_ptr<CardProgrammer_t> programmer = Find(device);
    if (!programmer) {
        return Fail(win::ErrorInvalidHandle, returned);
    }
    // A null block counts as length 0, so the size checks in Dispatch refuse it where one is
    // needed.
    const Call_t call{code, static_cast<const std::uint8_t*>(in), in == nullptr ? 0 : inSize,
                      static_cast<std::uint8_t*>(out), outSize};
    Result_t result;
    try {
        result = Dispatch(*programmer, call);
    } catch (const glo::Exception_t&) {
        // The card file failed under the simulator: the programmer reports a device error.
        result = Result_t{win::ErrorIoDevice, 0};
    }
    // Asked after the call, which may have reread the entry; refused calls are traced too.
    if (programmer->IsTracing()) {
        // The request as it came: the data it shows went out, so the call left it as it was.
        Trace(programmer->GetEntry(), Describe(call), result, call);
    }
    if (result.error != 0) {
        return Fail(result.error, returned);
    }
    if (returned != nullptr) {
        *returned = static_cast<std::uint32_t>(result.count);
    }
    return true;
}

// Drops the handle without telling the programmer, so its state is still there at the next open. A
// second close of the same handle fails.
bool CloseDevice(Handle_t device) {
    Table_t& table = GetTable();
    std::lock_guard<std::mutex> hold(table.lock);
    if (table.open.erase(device) == 0) {
        win::SetLastError(win::ErrorInvalidHandle);
        return false;
    }
    return true;
}

// Looks at the table alone: a programmer whose entry was removed still counts as open until its
// handle is closed.
bool IsOpenDevice(Handle_t device) { return Find(device) != nullptr; }

}  // namespace devsim
