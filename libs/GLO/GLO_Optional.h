/*
 * Holds a value or nothing, where a null cell means nothing. Copying duplicates the value, and
 * assigning a value writes into an existing cell or allocates the first one. Reading requires that
 * a value is set, which callers can test with IsSet.
 */
#pragma once
// A value that may be absent. The value lives in a cell of its own that is
// replaced in place, so a reference from Get stays valid across assignments.

#include "GLO_Exception.h"

#include <memory>
#include <utility>

namespace glo {

template <typename T>
class Optional_t {
public:
    Optional_t() = default;
    Optional_t(const T& value) : m_cell(std::make_unique<T>(value)) {}
    Optional_t(const Optional_t& other)
        : m_cell(other.m_cell ? std::make_unique<T>(*other.m_cell) : nullptr) {}
    Optional_t(Optional_t&& other) noexcept = default;
    virtual ~Optional_t() = default;

    Optional_t& operator=(const Optional_t& other) {
        if (this == &other) {
            return *this;
        }
        if (other.m_cell) {
            Assign(*other.m_cell);
        } else {
            m_cell.reset();
        }
        return *this;
    }
    // The cell itself changes hands here, unlike in copy assignment, and the other object is left
    // unset.
    Optional_t& operator=(Optional_t&& other) noexcept = default;
    Optional_t& operator=(const T& value) {
        Assign(value);
        return *this;
    }

    void Assign(const T& value) {
        if (m_cell) {
            *m_cell = value;
        } else {
            m_cell = std::make_unique<T>(value);
        }
    }
    void AssignValue(const T& value) { Assign(value); }
    void AssignString(const T& value) { Assign(value); }

    void Reset() { m_cell.reset(); }
    bool IsSet() const { return m_cell != nullptr; }

    T& Get() {
        GLO_ASSERT(m_cell);
        return *m_cell;
    }
    const T& Get() const {
        GLO_ASSERT(m_cell);
        return *m_cell;
    }

    // Two unset objects are equal, and an unset one differs from any set one. The values are
    // compared only when both cells exist.
    friend bool operator==(const Optional_t& a, const Optional_t& b) {
        if (a.IsSet() != b.IsSet()) {
            return false;
        }
        return !a.IsSet() || *a.m_cell == *b.m_cell;
    }

private:
    std::unique_ptr<T> m_cell;
};

}  // namespace glo
