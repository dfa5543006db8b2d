/*
 * Finds a raw resource by number and type, first in the resource module's table, then in a
 * fallback table, and hands out a pointer and size without copying the bytes. A module with no
 * table fails at once, before the fallback is tried.
 */
#include "WIN_LoadCustomResource.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "impl/WIN_ResourceTables.h"

#include <algorithm>
#include <cctype>

namespace win {

MemoryBlock_t LoadCustomResource(std::uint32_t number, const std::wstring& type) {
    const win_ResourceTable* table = impl::TableOf(GetResourceModule());
    if (table == nullptr) {
        throw Error_t(__FILE__, __LINE__, ErrorResourceTypeNotFound);
    }
    std::string name = glo::WideToNarrow(type, glo::AsciiCodePage);
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const win_Resource* resource = impl::FindResource(*table, number, name);
    if (resource == nullptr || resource->size == 0) {
        // What a language library lacks comes from the program's own table,
        // or the fallback module's.
        resource = impl::FindResource(*impl::FallbackTable(), number, name);
    }
    if (resource == nullptr || resource->size == 0) {
        throw Error_t(__FILE__, __LINE__, ErrorResourceNameNotFound);
    }
    return MemoryBlock_t{resource->data, resource->size};
}

}  // namespace win
