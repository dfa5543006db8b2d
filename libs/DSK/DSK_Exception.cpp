/*
 * Builds the container's exceptions, which differ only in type. Each hands the place it was raised
 * to the common base with an empty text.
 */
#include "DSK_Exception.h"

#include <string>

namespace dsk {

BadStream_t::BadStream_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

DiskFull_t::DiskFull_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

ExceededMaxDiskSize_t::ExceededMaxDiskSize_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, std::wstring()) {}

RootDirFull_t::RootDirFull_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

}  // namespace dsk
