#pragma once
// The byte stack that carries one call between threads. Values are pushed in
// packing order and popped in the reverse order; the end of the byte array is
// the top. Packing:
//   integers          their bytes in memory order (4 for 32-bit, 2 for a line, 8 for 64-bit)
//   flag              1 byte, 1 or 0
//   narrow text       from the terminating zero back to the first byte
//   wide text         UTF-16 units from the terminating zero back to the first, 2 bytes each
//   object id         class name as narrow text, then the instance (32-bit)
//   optional value    the value only when present, then a flag
//   list of values    the items from the last to the first, then the count (32-bit)
// A text ends at its first zero character.

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "GLO_Optional.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dio {

// The packing rules over a growable byte array; the derived stack names the
// exception a bad pop raises.
// Where a pop was asked for: the caller's file and line, as
// std::source_location gives them (which not every compiler of the project
// has yet).
class SourceWhere_t {
public:
    static constexpr SourceWhere_t current(const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE()) noexcept {
        return SourceWhere_t(file, line);
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr unsigned line() const noexcept { return m_line; }

private:
    constexpr SourceWhere_t(const char* file, unsigned line) noexcept : m_file(file), m_line(line) {}

    const char* m_file;
    unsigned m_line;
};

class ByteStack_t {
public:
    using Where_t = SourceWhere_t;

    virtual ~ByteStack_t() = default;

    // Appends data[0] .. data[length - 1].
    void Push(const void* data, std::size_t length);
    // Takes length bytes off the top so that they come back as pushed; more
    // than the stack holds raises the derived stack's bad-stack exception
    // with the given file and line.
    void Pop(void* buffer, std::size_t length, const char* file, unsigned line);

    template <std::integral T>
    void PushValue(T value) {
        Push(&value, sizeof value);
    }
    template <std::integral T>
    T PopValue(const Where_t& where = Where_t::current()) {
        T value{};
        Pop(&value, sizeof value, where.file_name(), where.line());
        return value;
    }

    void PushFlag(bool flag);
    bool PopFlag(const Where_t& where = Where_t::current());

    void PushText(std::string_view text);
    std::string PopNarrowText(const Where_t& where = Where_t::current());
    void PushText(std::wstring_view text);
    std::wstring PopWideText(const Where_t& where = Where_t::current());

    void PushObjectId(const ObjectId_t& id);
    ObjectId_t PopObjectId(const Where_t& where = Where_t::current());

    template <std::integral T>
    void PushOptional(const glo::Optional_t<T>& value) {
        if (value.IsSet()) {
            PushValue(value.Get());
        }
        PushFlag(value.IsSet());
    }
    template <std::integral T>
    glo::Optional_t<T> PopOptional(const Where_t& where = Where_t::current()) {
        glo::Optional_t<T> value;
        if (PopFlag(where)) {
            value = PopValue<T>(where);
        }
        return value;
    }

    template <std::integral T>
    void PushList(const std::vector<T>& items) {
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
            PushValue(*item);
        }
        PushValue(static_cast<std::uint32_t>(items.size()));
    }
    template <std::integral T>
    std::vector<T> PopList(const Where_t& where = Where_t::current()) {
        const std::uint32_t count = PopValue<std::uint32_t>(where);
        std::vector<T> items;
        // A count the bytes cannot hold fails at its first missing item, not
        // in the allocation.
        items.reserve(std::min<std::size_t>(count, m_bytes.size() / sizeof(T)));
        for (std::uint32_t i = 0; i < count; ++i) {
            items.push_back(PopValue<T>(where));
        }
        return items;
    }

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }
    std::size_t GetSize() const { return m_bytes.size(); }
    bool IsEmpty() const { return m_bytes.empty(); }

protected:
    ByteStack_t() = default;
    ByteStack_t(const ByteStack_t&) = default;
    ByteStack_t(ByteStack_t&&) noexcept = default;
    ByteStack_t& operator=(const ByteStack_t&) = default;
    ByteStack_t& operator=(ByteStack_t&&) noexcept = default;

    [[noreturn]] virtual void RaiseBadStack(std::size_t requested, const char* file, unsigned line) const = 0;

private:
    std::vector<std::uint8_t> m_bytes;
};

// One call: the packed values and whether the caller wants a reply.
class Stack_t : public ByteStack_t {
public:
    Stack_t() = default;
    Stack_t(const Stack_t&) = default;
    Stack_t(Stack_t&&) noexcept = default;
    Stack_t& operator=(const Stack_t&) = default;
    Stack_t& operator=(Stack_t&&) noexcept = default;

    // One-way: nothing is packed back and the owning side signals nothing.
    bool IsOneWay() const { return m_oneWay != 0; }
    void SetOneWay(bool oneWay) { m_oneWay = oneWay ? 1 : 0; }

protected:
    [[noreturn]] void RaiseBadStack(std::size_t requested, const char* file, unsigned line) const override;

private:
    std::uint32_t m_oneWay = 0;
};

}  // namespace dio
