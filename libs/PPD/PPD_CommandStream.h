#pragma once
// Calls into the PDA program's desktop-link library on the handheld: one
// block of bytes in, one block of bytes out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ppd {

inline constexpr const char* LinkLibrary = "TrovaRAPI";
// The one command the library answers under its file name.
inline constexpr const char* LinkLibraryFile = "TrovaRapi.dll";

// Sends the input and copies the reply into the front of reply (which keeps
// its size, and must not be empty); returns the reply's size.
// ppd::Error_t when the call fails, ppd::MemoryOverflow_t when the reply is
// larger than reply.
std::uint32_t Invoke(const std::string& library, const std::string& function, const std::uint8_t* input,
                     std::size_t inputSize, std::vector<std::uint8_t>& reply);
std::uint32_t InvokeNoInput(const std::string& library, const std::string& function,
                            std::vector<std::uint8_t>& reply);

// A reply of exactly N bytes to a call without input; any other size is a
// communication failure (ppd::Exception_t naming the call and the sizes).
std::vector<std::uint8_t> GetValueBytes(const std::string& library, const std::string& function, std::size_t size);
// The failure of a reply of the wrong size: ppd::Exception_t with the call,
// the size received (a number, or a word for one too large to hold) and the
// size expected.
[[noreturn]] void ThrowBadReply(const char* file, unsigned line, const std::string& function,
                                const std::wstring& received, std::size_t expected);
// A 32-bit value (little-endian).
std::uint32_t GetUInt32(const std::string& library, const std::string& function);

// Sends the request record; true and the reply record when exactly its size
// came back, false when less did, ppd::MemoryOverflow_t when more would.
template <std::size_t RequestSize, std::size_t ReplySize>
bool Exchange(const std::string& library, const std::string& function,
              const std::array<std::uint8_t, RequestSize>& request, std::array<std::uint8_t, ReplySize>& reply) {
    std::vector<std::uint8_t> buffer(ReplySize);
    if (Invoke(library, function, request.data(), request.size(), buffer) != ReplySize) {
        return false;
    }
    std::copy(buffer.begin(), buffer.end(), reply.begin());
    return true;
}

// Little-endian fields of the records.
std::uint32_t ReadUInt32(const std::uint8_t* bytes);
void WriteUInt32(std::uint8_t* bytes, std::uint32_t value);

}  // namespace ppd
