#pragma once
// Raw resources of the resource module by number and type ("XSD" schemas,
// "BITMAP" images ...).

#include <cstddef>
#include <cstdint>
#include <string>

namespace win {

struct MemoryBlock_t {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The bytes belong to the module and stay valid while it is loaded. The type
// is compared without regard to case. A missing or empty resource is
// win::Error_t (1814; 1813 when the module has no resources at all).
MemoryBlock_t LoadCustomResource(std::uint32_t number, const std::wstring& type);

}  // namespace win
