/*
 * Passes the place of the throw on to the glo base class; bad blocks and refused segments carry an
 * empty message.
 */
#include "IOS_Exception.h"

namespace ios {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

BadRcvBlock_t::BadRcvBlock_t(const char* file, unsigned line, std::uint8_t packetId)
    : Exception_t(file, line), m_packetId(packetId) {}

TransAbort_t::TransAbort_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace ios
