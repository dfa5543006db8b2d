/*
 * Accepts a value only if it equals one of four words exactly, so "beta" or an empty string
 * throws.
 */
#include "AE1_ApplicationErrors.h"

#include "GLO_Exception.h"

namespace ae1 {

BuildType_t::BuildType_t(const std::wstring& value) : Token_t(value) {
    for (const wchar_t* allowed : {L"Internal", L"Alpha", L"Beta", L"Release"}) {
        if (value == allowed) {
            return;
        }
    }
    throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
}

}  // namespace ae1
