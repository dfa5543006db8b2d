/*
 * Owns one heap object and deletes it when the owner goes away. Ownership passes on by move or
 * Release, which leave the source null, so one owner at a time does the deleting.
 */
#pragma once
// Single-owner pointer; access to a null pointer is a failed check.

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"

#include <utility>

namespace glo {

template <typename T>
class AutoPtr_t {
public:
    explicit AutoPtr_t(T* pointer = nullptr) : m_pointer(pointer) {}
    AutoPtr_t(AutoPtr_t&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    // After a move from another pointer type the object is deleted through T, so a base class T
    // needs a virtual destructor.
    template <typename U>
    AutoPtr_t(AutoPtr_t<U>&& other) noexcept : m_pointer(other.Release()) {}
    AutoPtr_t(const AutoPtr_t&) = delete;
    AutoPtr_t& operator=(const AutoPtr_t&) = delete;
    AutoPtr_t& operator=(AutoPtr_t&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~AutoPtr_t() { delete m_pointer; }

    T* Get() const {
        GLO_ASSERT(m_pointer != nullptr);
        return m_pointer;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T* GetUnchecked() const { return m_pointer; }

    // Passing the pointer already held does nothing, as deleting it would leave the owner
    // dangling. Otherwise the new pointer is stored before the old object is destroyed.
    void Reset(T* pointer = nullptr) {
        if (pointer != m_pointer) {
            T* old = std::exchange(m_pointer, pointer);
            delete old;
        }
    }
    T* Release() { return std::exchange(m_pointer, nullptr); }

private:
    T* m_pointer;
};

}  // namespace glo
