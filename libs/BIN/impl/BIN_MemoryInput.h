#pragma once
// The input rules of every stream over bytes in memory (the growable buffer
// and the borrowed memory range alike): a read past the end fails and copies
// nothing; reaching the end sets eof; a read on an eof stream fails.

#include "BIN_Stream.h"

#include <cstddef>
#include <cstdint>

namespace bin::impl {

struct MemoryInput_t {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t& position;

    void Read(ios& state, void* buffer, std::uint32_t count) const;
    void Ignore(ios& state, std::uint32_t count) const;
    int Peek(const ios& state) const;
    void Seek(ios& state, std::uint32_t target) const;
};

}  // namespace bin::impl
