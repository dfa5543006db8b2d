/*
 * Feeds XML documents to the parser from files, memory or program resources and turns parsed
 * elements into bound objects. Read hands the source of the derived class and the registry to a
 * Reader_t, then CreateWildcard picks a factory by namespace and local name. The factory also
 * receives the stream, which gives it access to the same registry. AddSchemas therefore has to
 * come before the Read that needs the entries.
 */
#include "XML_IStream.h"

#include "XML_DomElement.h"
#include "XML_Reader.h"
#include "XML_Wildcard.h"
#include "impl/XML_FileInputSource.h"
#include "impl/XML_Xerces.h"

#include "WIN_LoadCustomResource.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

namespace xml {

namespace impl {
// Xerces DOM objects are freed through release(), so the default delete of unique_ptr would be
// wrong here.
void InputDeleter_t::operator()(xercesc::DOMLSInput* input) const { input->release(); }
}  // namespace impl

namespace {

constexpr XMLCh StringStreamId[] = u"String Stream";

// The input wrapper adopts the source.
InputPtr_t Wrap(xercesc::InputSource* source) {
    return InputPtr_t(new xercesc::Wrapper4InputSource(source, true));
}

}  // namespace

IStream_t::IStream_t(const SchemaMap_t& schemas) : m_schemas(schemas) {}

IStream_t::~IStream_t() = default;

void IStream_t::AddSchemas(const SchemaMap_t& schemas) { m_schemas.insert(schemas.begin(), schemas.end()); }

WildcardPtr_t IStream_t::Read(glo::Optional_t<int>& codePage) const {
    const Reader_t reader(GetInputSource(), m_schemas);
    codePage = reader.GetCodePage();
    return CreateWildcard(reader.GetRootElement().Get());
}

WildcardPtr_t IStream_t::CreateWildcard(const xercesc::DOMElement* element) const {
    if (!m_schemas.empty()) {
        GLO_ASSERT(element != nullptr);
        const OptXercesString_t uri(element->getNamespaceURI());
        // An element without a namespace is looked up under the empty string.
        const auto schema = m_schemas.find(uri.IsSet() ? uri.Get() : std::wstring());
        // The local name is null for elements made by the DOM's createElement; these fall through
        // to the unknown wildcard.
        if (schema != m_schemas.end() && element->getLocalName() != nullptr) {
            const auto factory = schema->second.factories.find(impl::ToWide(element->getLocalName()));
            if (factory != schema->second.factories.end()) {
                return factory->second->Create(element, *this);
            }
        }
    }
    return WildcardPtr_t(new UnknownWildcard_t(element));
}

IFileStream_t::IFileStream_t(const std::wstring& path, const SchemaMap_t& schemas)
    : IStream_t(schemas), m_input(impl::Translate([&] { return Wrap(new impl::FileInputSource_t(path)); })) {}

IFileStream_t::~IFileStream_t() = default;

xercesc::DOMLSInput* IFileStream_t::GetInputSource() const { return m_input.get(); }

IStringStream_t::IStringStream_t(const std::string& text, const SchemaMap_t& schemas)
    : IStream_t(schemas), m_bytes(text), m_input(impl::Translate([&] {
          // m_bytes is declared before m_input, so it is filled before its address is taken here
          // and is destroyed after the source. The final false leaves the buffer in the ownership
          // of the string.
          auto* source = new xercesc::MemBufInputSource(reinterpret_cast<const XMLByte*>(m_bytes.data()),
                                                        m_bytes.size(), StringStreamId, false);
          // The stream keeps the bytes; the parser reads them in place.
          source->setCopyBufToStream(false);
          return Wrap(source);
      })) {}

IStringStream_t::~IStringStream_t() = default;

xercesc::DOMLSInput* IStringStream_t::GetInputSource() const { return m_input.get(); }

namespace {

std::string ResourceBytes(std::uint32_t number, const std::wstring& type) {
    const win::MemoryBlock_t block = win::LoadCustomResource(number, type);
    // The explicit size keeps zero bytes inside the resource, which a plain C string copy would
    // cut at.
    return std::string(reinterpret_cast<const char*>(block.data), block.size);
}

}  // namespace

IResourceStream_t::IResourceStream_t(std::uint32_t number, const std::wstring& type)
    : IStringStream_t(ResourceBytes(number, type), SchemaMap_t()) {}

}  // namespace xml
