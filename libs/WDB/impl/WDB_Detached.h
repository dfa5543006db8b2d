#pragma once
// The part of a record that few records hold, kept apart from the rest so
// that the many plain records of a file or a unit stay small: made when it
// is first given something, copied with its record, and read as the part's
// defaults while there is none.

#include <memory>
#include <utility>

namespace wdb::impl {

template <typename Part_t>
class Detached_t {
public:
    Detached_t() = default;
    Detached_t(const Detached_t& other) : m_part(other.m_part ? std::make_unique<Part_t>(*other.m_part) : nullptr) {}
    Detached_t(Detached_t&&) noexcept = default;
    Detached_t& operator=(const Detached_t& other) {
        if (this != &other) {
            m_part = other.m_part ? std::make_unique<Part_t>(*other.m_part) : nullptr;
        }
        return *this;
    }
    Detached_t& operator=(Detached_t&&) noexcept = default;
    ~Detached_t() = default;

    const Part_t& Read() const {
        static const Part_t defaults;
        return m_part ? *m_part : defaults;
    }
    Part_t& Edit() {
        if (!m_part) {
            m_part = std::make_unique<Part_t>();
        }
        return *m_part;
    }
    // A default value (as the caller tells) makes no part.
    template <typename Value_t, typename Given_t>
    void Set(Value_t Part_t::*member, Given_t&& value, bool isDefault) {
        if (m_part || !isDefault) {
            Edit().*member = std::forward<Given_t>(value);
        }
    }

private:
    std::unique_ptr<Part_t> m_part;
};

}  // namespace wdb::impl
