#pragma once
// The schema registry of a document kind: per namespace URI ("" for none) the
// number of the "XSD" resource that holds its schema and the factories of the
// bound root classes by root element local name. Each binding module builds
// the entry of its own namespace; streams take a copy.

#include "GLO_SmartPtr.h"
#include "XML_XercesFwd.h"

#include <cstdint>
#include <map>
#include <string>

namespace xml {

class IStream_t;
class WildcardPtr_t;

// Builds the bound object of one root element (xml::WildcardFactory_t).
class WildcardFactoryBase_t : public glo::RefCounter_t {
public:
    // The new object, already held.
    virtual WildcardPtr_t Create(const xercesc::DOMElement* element, const IStream_t& stream) const = 0;
};

using WildcardFactoryPtr_t = glo::SmartPtr_t<WildcardFactoryBase_t>;

struct SchemaInfo_t {
    std::int32_t schemaResource = 0;
    // Ordinal, case-sensitive keys.
    std::map<std::wstring, WildcardFactoryPtr_t> factories;
};

using SchemaMap_t = std::map<std::wstring, SchemaInfo_t>;

// The plain form of the generated tree bindings: namespace to resource number.
using SchemaResourceMap_t = std::map<std::wstring, std::int32_t>;

}  // namespace xml
