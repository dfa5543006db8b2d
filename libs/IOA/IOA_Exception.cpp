/*
 * Hands the throw site of each application protocol failure to iol::Exception_t; only
 * UnannouncedRecord_t composes its own message and also keeps the command for the catcher.
 */
#include "IOA_Exception.h"

namespace ioa {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : iol::Exception_t(file, line, message) {}

InvalidProtocolInformation_t::InvalidProtocolInformation_t(const char* file, unsigned line)
    : Exception_t(file, line) {}

ProtocolNotSupportedException_t::ProtocolNotSupportedException_t(const char* file, unsigned line)
    : Exception_t(file, line) {}

DataTypeNotFound_t::DataTypeNotFound_t(const char* file, unsigned line) : Exception_t(file, line) {}

// The text uses the parameter because the base is built before m_command is set.
UnannouncedRecord_t::UnannouncedRecord_t(const char* file, unsigned line, std::uint16_t command)
    : Exception_t(file, line, L"The unit sent a record beyond the count it announced (command " +
                                  std::to_wstring(command) + L")."),
      m_command(command) {}

}  // namespace ioa
