#pragma once
// Failures of the application protocol spoken with a GPS unit.

#include "IOL_Exception.h"

#include <cstdint>
#include <string>

namespace ioa {

class Exception_t : public iol::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// The unit's protocol list stayed empty after the opening handshake.
class InvalidProtocolInformation_t : public Exception_t {
public:
    InvalidProtocolInformation_t(const char* file, unsigned line);
};

// The unit lacks a protocol an operation needs.
class ProtocolNotSupportedException_t : public Exception_t {
public:
    ProtocolNotSupportedException_t(const char* file, unsigned line);
};

// The data type behind an application protocol is not one the program knows.
class DataTypeNotFound_t : public Exception_t {
public:
    DataTypeNotFound_t(const char* file, unsigned line);
};

// A download brought a record after the count the unit announced: the
// transfer ends rather than leave that record out. Carries the download's
// command (3, 7, 4 or 6).
class UnannouncedRecord_t : public Exception_t {
public:
    UnannouncedRecord_t(const char* file, unsigned line, std::uint16_t command);

    std::uint16_t GetCommand() const { return m_command; }

private:
    std::uint16_t m_command;
};

}  // namespace ioa
