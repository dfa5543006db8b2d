/*
 * Applies one set of reading rules to a byte range, moving the owner's position through a
 * reference although the methods are const. They rely on the position never passing the size.
 */
#include "impl/BIN_MemoryInput.h"

#include <algorithm>
#include <cstring>

namespace bin::impl {

void MemoryInput_t::Read(ios& state, void* buffer, std::uint32_t count) const {
    if (state.fail()) {
        return;
    }
    if (state.eof()) {
        state.setstate(ios::failbit);
        return;
    }
    // position <= size always holds, so this cannot overflow.
    if (count > size - position) {
        state.setstate(ios::failbit);
        return;
    }
    if (count > 0) {
        std::memcpy(buffer, data + position, count);
    }
    position += count;
    if (position == size) {
        state.setstate(ios::eofbit);
    }
}

void MemoryInput_t::Ignore(ios& state, std::uint32_t count) const {
    if (state.fail() || count == 0) {
        return;
    }
    if (state.eof()) {
        state.setstate(ios::failbit);
        return;
    }
    // At 7 of 10 bytes, ignoring 5 moves by 3 and sets eof.
    position += std::min<std::size_t>(count, size - position);
    if (position == size) {
        state.setstate(ios::eofbit);
    }
}

int MemoryInput_t::Peek(const ios& state) const {
    // The position test matters after a seek to the end, which does not set eof.
    if (state.eof() || state.fail() || position >= size) {
        return -1;
    }
    return data[position];
}

void MemoryInput_t::Seek(ios& state, std::uint32_t target) const {
    if (state.fail()) {
        return;
    }
    if (target > size) {
        state.setstate(ios::failbit);
        return;
    }
    // Eof stays as it was, so a reader that reached the end must call clear() before reading
    // again.
    position = target;
}

}  // namespace bin::impl
