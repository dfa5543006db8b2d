#include "XML_Reader.h"

#include "XML_IStream.h"
#include "impl/XML_LSParser.h"

namespace xml {

namespace {

impl::SchemaList_t ToList(const SchemaMap_t& schemas) {
    impl::SchemaList_t list;
    for (const auto& [uri, info] : schemas) {
        list.emplace_back(uri, info.schemaResource);
    }
    return list;
}

impl::SchemaList_t ToList(const SchemaResourceMap_t& schemas) {
    return impl::SchemaList_t(schemas.begin(), schemas.end());
}

}  // namespace

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaMap_t& schemas)
    : m_parser(std::make_unique<impl::LSParser_t>()),
      m_document(std::make_unique<DomDocument_t>(m_parser->Parse(source, ToList(schemas)))) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas)
    : m_parser(std::make_unique<impl::LSParser_t>()),
      m_document(std::make_unique<DomDocument_t>(m_parser->Parse(source, ToList(schemas)))) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take)
    : m_parser(std::make_unique<impl::LSParser_t>()),
      m_document(std::make_unique<DomDocument_t>(m_parser->Parse(source, ToList(schemas), &take))) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take,
                   ElementReader_t& read)
    : m_parser(std::make_unique<impl::LSParser_t>()),
      m_document(std::make_unique<DomDocument_t>(m_parser->Parse(source, ToList(schemas), &take, &read))) {}

Reader_t::Reader_t(const IStream_t& stream) : Reader_t(stream.GetInputSource(), stream.GetSchemas()) {}

Reader_t::~Reader_t() = default;

DomElement_t Reader_t::GetRootElement() const { return m_document->GetRootElement(); }

glo::Optional_t<int> Reader_t::GetCodePage() const { return m_document->GetCodePage(); }

}  // namespace xml
