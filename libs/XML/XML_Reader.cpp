/*
 * Turns an input source into a validated document that the reader owns. Each parsing constructor
 * reduces its schema registry to a list of namespaces and resource numbers, runs Parse and wraps
 * the resulting document for the accessors. The stream constructor delegates to one of them with
 * the stream's own source and registry.
 */
#include "XML_Reader.h"

#include "XML_IStream.h"
#include "impl/XML_LSParser.h"

#include <xercesc/dom/DOMDocument.hpp>

namespace xml {

namespace {

// Only the resource number of each entry goes to the parser; the root class factories are left
// out.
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

// Parses with a parser of its own and takes the document from it.
xercesc::DOMDocument* Parse(const xercesc::DOMLSInput* source, const impl::SchemaList_t& schemas,
                            const ElementTaker_t* take = nullptr, ElementReader_t* read = nullptr,
                            Comments_t comments = Comments_t::Dropped, bool* hasLayout = nullptr) {
    impl::LSParser_t parser;
    if (comments == Comments_t::Kept) {
        parser.KeepComments();
    }
    parser.Parse(source, schemas, take, read);
    // The flag has to be fetched here, because the parser that holds it ends with this function.
    if (hasLayout != nullptr) {
        *hasLayout = parser.IgnoredWhitespace();
    }
    // Ownership passes to the caller, so the document outlives the parser destroyed on return.
    return parser.AdoptDocument();
}

}  // namespace

// Runs as a deleter inside the reader's destructor, where an escaping exception would end the
// program.
void Reader_t::Release_t::operator()(xercesc::DOMDocument* document) const {
    try {
        document->release();
    } catch (...) {
        // Releasing reports nothing.
    }
}

// Members are initialised in the order of the header. m_hasLayout comes before m_parsed, so its
// default of false is set first and cannot overwrite what Parse stores. Destruction runs
// backwards: the wrapper, the document, then the library's initialisation.
Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaMap_t& schemas)
    : m_parsed(Parse(source, ToList(schemas), nullptr, nullptr, Comments_t::Dropped, &m_hasLayout)),
      m_document(std::make_unique<DomDocument_t>(m_parsed.get())) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas)
    : m_parsed(Parse(source, ToList(schemas), nullptr, nullptr, Comments_t::Dropped, &m_hasLayout)),
      m_document(std::make_unique<DomDocument_t>(m_parsed.get())) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take)
    : m_parsed(Parse(source, ToList(schemas), &take, nullptr, Comments_t::Dropped, &m_hasLayout)),
      m_document(std::make_unique<DomDocument_t>(m_parsed.get())) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take,
                   ElementReader_t& read)
    : m_parsed(Parse(source, ToList(schemas), &take, &read, Comments_t::Dropped, &m_hasLayout)),
      m_document(std::make_unique<DomDocument_t>(m_parsed.get())) {}

Reader_t::Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, Comments_t comments)
    : m_parsed(Parse(source, ToList(schemas), nullptr, nullptr, comments, &m_hasLayout)),
      m_document(std::make_unique<DomDocument_t>(m_parsed.get())) {}

Reader_t::Reader_t(const IStream_t& stream) : Reader_t(stream.GetInputSource(), stream.GetSchemas()) {}

Reader_t::~Reader_t() = default;

DomElement_t Reader_t::GetRootElement() const { return m_document->GetRootElement(); }

bool Reader_t::HasLayout() const { return m_hasLayout; }

glo::Optional_t<int> Reader_t::GetCodePage() const { return m_document->GetCodePage(); }

}  // namespace xml
