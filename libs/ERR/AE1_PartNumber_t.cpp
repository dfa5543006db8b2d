/*
 * Checks a part number for groups of three, five and two uppercase letters or digits, such as
 * AB1-CD234-05.
 */
#include "AE1_ApplicationErrors.h"

#include "GLO_Exception.h"
#include "XML_Utilities.h"

namespace ae1 {

PartNumber_t::PartNumber_t(const std::wstring& value) : Token_t(value) {
    if (!xml::MatchesPattern(value, L"[\\p{Lu}\\d]{3}-[\\p{Lu}\\d]{5}-[\\p{Lu}\\d]{2}")) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
}

}  // namespace ae1
