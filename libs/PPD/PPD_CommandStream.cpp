/*
 * Turns a named call on the handheld's library into one block of bytes each way, and failures into
 * exceptions. Every call goes through Invoke; the helpers above it add stricter rules about the
 * reply's size, down to GetUInt32, which takes exactly four bytes. Error messages take the
 * handheld's name from Connection_t, so they follow whatever name was set last. Nothing here opens
 * the connection: the caller holds it, as CreateDevice does with a ConnectionGuard_t.
 */
#include "PPD_CommandStream.h"

#include "GLO_Exception.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"

#include <algorithm>

namespace ppd {

// Only the returned number of bytes at the front of reply is new; the rest keeps its old content,
// so a caller must compare the count before reading.
std::uint32_t Invoke(const std::string& library, const std::string& function, const std::uint8_t* input,
                     std::size_t inputSize, std::vector<std::uint8_t>& reply) {
    if (reply.empty()) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    RemoteApiIntf_t* api = GetRemoteApi();
    if (api == nullptr) {
        throw InitializationError_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    std::vector<std::uint8_t> block;
    // The input may be null when its size is zero, as InvokeNoInput passes it; the pointer is then
    // left alone.
    if (inputSize > 0) {
        block.assign(input, input + inputSize);
    }
    std::vector<std::uint8_t> answer;
    const HResult_t result = api->Invoke(library, function, std::move(block), answer);
    if (Failed(result)) {
        // The API's last error is read at once, with no other call on the API between it and the
        // failure.
        Error_t failure(__FILE__, __LINE__, Connection_t::Instance().GetName(), api->GetLastError(), result);
        // Widened byte by byte, which is right for plain ASCII names only.
        const std::wstring libraryName(library.begin(), library.end());
        const std::wstring functionName(function.begin(), function.end());
        failure.AppendMessage(L"\nCalling '" + functionName + L"' on '" + libraryName + L"\nInput Size: " +
                              std::to_wstring(inputSize));
        throw failure;
    }
    // Checked before the copy, which would otherwise run past the end of reply. The buffer is
    // untouched on overflow, so callers can retry with a larger one.
    if (answer.size() > reply.size()) {
        throw MemoryOverflow_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    std::copy(answer.begin(), answer.end(), reply.begin());
    return static_cast<std::uint32_t>(answer.size());
}

std::uint32_t InvokeNoInput(const std::string& library, const std::string& function,
                            std::vector<std::uint8_t>& reply) {
    return Invoke(library, function, nullptr, 0, reply);
}

void ThrowBadReply(const char* file, unsigned line, const std::string& function, const std::wstring& received,
                   std::size_t expected) {
    Exception_t failure(file, line, Connection_t::Instance().GetName());
    failure.AppendMessage(L"\nCalling '" + std::wstring(function.begin(), function.end()) + L"'\nReply Size: " +
                          received + L"\nExpected Size: " + std::to_wstring(expected));
    throw failure;
}

// The size must not be zero, since Invoke asserts on an empty reply. A failed call passes through
// as it is; only a wrong size is turned into the bad-reply failure.
std::vector<std::uint8_t> GetValueBytes(const std::string& library, const std::string& function, std::size_t size) {
    std::vector<std::uint8_t> reply(size);
    // A longer reply overflows the buffer; a shorter one breaks the command's
    // contract just the same: the handheld answered garbage.
    std::uint32_t received = 0;
    try {
        received = InvokeNoInput(library, function, reply);
    } catch (const MemoryOverflow_t&) {
        ThrowBadReply(__FILE__, __LINE__, function, L"more", size);
    }
    if (received != size) {
        ThrowBadReply(__FILE__, __LINE__, function, std::to_wstring(received), size);
    }
    return reply;
}

std::uint32_t GetUInt32(const std::string& library, const std::string& function) {
    // The temporary vector lives until the end of the whole expression, so the pointer is good for
    // the read.
    return ReadUInt32(GetValueBytes(library, function, 4).data());
}

// Built by shifts, so neither the host's byte order nor alignment matters: 64 00 00 00 in hex
// reads as 100. The casts come before the shifts because a byte shifted by 24 as a signed int
// could overflow.
std::uint32_t ReadUInt32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void WriteUInt32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace ppd
