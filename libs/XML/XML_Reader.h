#pragma once
// Parses one document, validating it against schemas that the program carries
// as resources of type "XSD". Nothing is ever fetched on behalf of a document:
// no external DTD or entity, no schema from a schema location hint.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "XML_DomDocument.h"
#include "XML_DomElement.h"
#include "XML_SchemaMap.h"
#include "XML_XercesFwd.h"

#include <functional>
#include <memory>

namespace xml {

namespace impl {
class LSParser_t;
}

// Answers for each element the parser has completed and validated whether the
// caller takes it; a taken element does not stay in the document.
using ElementTaker_t = std::function<bool(const xercesc::DOMElement& element)>;

class IStream_t;

class Reader_t : public glo::NonCopyable_t {
public:
    // Parses the source at once. With schemas, every document is validated
    // (the entry "" validates documents without namespace); without, only a
    // document that names a schema would be. Failures: xml::Exception_t
    // ("Error: ", "Fatal Error: " with the place and the parser's message;
    // elements nested deeper than 256 levels are a fatal error too), its kin
    // for DOM and SAX failures, win::Error_t for a missing schema.
    Reader_t(const xercesc::DOMLSInput* source, const SchemaMap_t& schemas);
    Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas);
    // The same, handing each completed element to the taker first, so that a
    // large document is turned into the caller's objects as it is read
    // instead of being held whole. The taker sees an element once its content
    // has passed validation; what it throws ends the parse and passes on.
    Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take);
    // The stream's source and registry.
    explicit Reader_t(const IStream_t& stream);
    virtual ~Reader_t();

    DomElement_t GetRootElement() const;
    glo::Optional_t<int> GetCodePage() const;
    // The parsed document; it lives as long as the reader.
    const DomDocument_t& GetDocument() const { return *m_document; }

private:
    std::unique_ptr<impl::LSParser_t> m_parser;
    std::unique_ptr<DomDocument_t> m_document;
};

}  // namespace xml
