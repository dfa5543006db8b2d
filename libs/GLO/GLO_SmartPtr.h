/*
 * Shares ownership of objects that carry their own reference count. Each non-null pointer holds
 * one reference: copying adds one, moving hands it over, and the release that takes the count from
 * 1 to 0 deletes the object. Because the count sits in the object, separate pointers built from
 * the same raw pointer share it.
 */
#pragma once
// Reference-counted pointer over objects derived from RefCounter_t. The count
// is atomic, so copies on different threads are safe.

#include "GLO_Exception.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace glo {

class RefCounter_t {
public:
    // May throw: the pointers that delete shared objects swallow it.
    virtual ~RefCounter_t() noexcept(false) = 0;

    std::int32_t GetRefCount() const { return m_count.load(std::memory_order_acquire); }
    // Relaxed order is enough, since the caller already keeps the object alive; the release is
    // what must order earlier writes before the deletion.
    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference.
    bool ReleaseRef() const { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }

protected:
    RefCounter_t() = default;
    // References belong to the object's address, not its contents: a copy starts at 0, and
    // assignment leaves the target's count as it is.
    RefCounter_t(const RefCounter_t&) : m_count(0) {}
    RefCounter_t& operator=(const RefCounter_t&) { return *this; }

private:
    mutable std::atomic<std::int32_t> m_count{0};
};

// A pure virtual destructor still needs a body, because destructors of derived classes call it.
inline RefCounter_t::~RefCounter_t() noexcept(false) = default;

template <typename T>
class SmartPtr_t {
public:
    SmartPtr_t(T* pointer = nullptr) : m_pointer(pointer) { Acquire(); }
    SmartPtr_t(const SmartPtr_t& other) : m_pointer(other.m_pointer) { Acquire(); }
    template <typename U>
    SmartPtr_t(const SmartPtr_t<U>& other) : m_pointer(other.GetUnchecked()) { Acquire(); }
    SmartPtr_t(SmartPtr_t&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    virtual ~SmartPtr_t() { Release(); }

    SmartPtr_t& operator=(const SmartPtr_t& other) {
        if (other.m_pointer != m_pointer) {
            // The incoming object is read and counted before the old one is released, as that
            // release may destroy the object that contains other.
            T* incoming = other.m_pointer;
            if (incoming != nullptr) {
                incoming->AddRef();
            }
            Release();
            m_pointer = incoming;
        }
        return *this;
    }
    SmartPtr_t& operator=(SmartPtr_t&& other) noexcept {
        if (this != &other) {
            Release();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }

    T* operator->() const {
        GLO_ASSERT(m_pointer != nullptr);
        return m_pointer;
    }
    T& operator*() const { return *operator->(); }
    T* Get() const { return operator->(); }
    T* GetUnchecked() const { return m_pointer; }
    bool IsNull() const { return m_pointer == nullptr; }
    explicit operator bool() const { return m_pointer != nullptr; }

    friend bool operator==(const SmartPtr_t& a, const SmartPtr_t& b) { return a.m_pointer == b.m_pointer; }

private:
    void Acquire() {
        if (m_pointer != nullptr) {
            m_pointer->AddRef();
        }
    }
    void Release() noexcept {
        // Cleared before the deletion, so code run by the destructor finds this pointer already
        // null.
        T* pointer = std::exchange(m_pointer, nullptr);
        if (pointer != nullptr && pointer->ReleaseRef()) {
            try {
                delete pointer;
            } catch (...) {
                // Releasing never throws.
            }
        }
    }

    T* m_pointer;
};

}  // namespace glo
