#pragma once
// The byte stack the device link's raw packets are unpacked from: the packing
// rules of dio::Stack_t, with exceptions of its own.

#include "DIO_Stack.h"
#include "GLO_Exception.h"

namespace thr {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

// A pop of more bytes than the stack holds; the message is that of
// dio::BadStackException_t.
class BadStackException_t : public Exception_t {
public:
    BadStackException_t(const char* file, unsigned line, std::size_t requested, const std::vector<std::uint8_t>& bytes);
};

class Stack_t : public dio::ByteStack_t {
public:
    Stack_t() = default;
    Stack_t(const Stack_t&) = default;
    Stack_t(Stack_t&&) noexcept = default;
    Stack_t& operator=(const Stack_t&) = default;
    Stack_t& operator=(Stack_t&&) noexcept = default;

protected:
    [[noreturn]] void RaiseBadStack(std::size_t requested, const char* file, unsigned line) const override;
};

}  // namespace thr
