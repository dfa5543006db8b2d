/*
 * Hands each failure's raise position up to glo::CommunicationsError_t; a bad frame sends its dump
 * along as the message, an abort keeps only its reason.
 */
#include "IOL_Exception.h"

namespace iol {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

BadFrame_t::BadFrame_t(const char* file, unsigned line, const Frame_t& frame)
    : Exception_t(file, line, DumpFrame(frame)), m_frame(frame) {}

Abort_t::Abort_t(const char* file, unsigned line, std::int32_t reason) : Exception_t(file, line), m_reason(reason) {}

}  // namespace iol
