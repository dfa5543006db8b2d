/*
 * Passes the source position and message of a USB link failure up to glo::CommunicationsError_t;
 * of the three classes, only UnitInUse_t fixes its text.
 */
#include "IOU_Exception.h"

namespace iou {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

FutureApi_t::FutureApi_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

UnitInUse_t::UnitInUse_t(const char* file, unsigned line)
    : Exception_t(file, line, L"The GPS unit is in use by another program.") {}

}  // namespace iou
