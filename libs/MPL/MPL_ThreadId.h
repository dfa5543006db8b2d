#pragma once
// The calling thread's id, the key of the map library's per-thread state
// (map directories, factory contexts, custom draw types, card disks). The
// system call is made once per thread: it costs more than the look-ups it
// keys, and the label hook asks for every type name.

#include <unistd.h>

#include <cstdint>

namespace mpl {

inline std::uint32_t CurrentThreadId() {
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

}  // namespace mpl
