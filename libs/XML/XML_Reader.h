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

#include <cstddef>
#include <functional>
#include <memory>

namespace xml {

// Answers for each element the parser has completed and validated whether the
// caller takes it; a taken element does not stay in the document.
using ElementTaker_t = std::function<bool(const xercesc::DOMElement& element)>;

// An attribute of an element that an element reader is handed: its namespace
// (null for none; "xmlns" and the "xmlns:" forms are in the namespace of
// namespace declarations, as in the document, while a name such as "o:xmlns"
// is an attribute of its prefix's namespace), its name as written, its local
// name and its value.
struct ReadAttribute_t {
    const XMLCh* namespaceUri;
    const XMLCh* qualifiedName;
    const XMLCh* localName;
    const XMLCh* value;
};

// Reads chosen elements straight from the parser, so that they never take
// the room of a document's nodes: the parser asks it at the start of every
// element that the document would hold; an element it takes comes with all
// it holds as the calls below, in document order, and the document never
// holds it. The texts live for the call only. What it throws ends the parse
// and passes on.
class ElementReader_t {
public:
    virtual ~ElementReader_t() = default;
    // Whether to take the element starting under the node (element or
    // document) that would hold it. The root element is never offered.
    virtual bool Take(const xercesc::DOMNode& parent, const XMLCh* namespaceUri, const XMLCh* localName) = 0;
    // The taken element, then each element inside it, once its start has
    // passed validation; its namespace (null for none), qualified and local
    // name and its attributes.
    virtual void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
                       const ReadAttribute_t* attributes, std::size_t count) = 0;
    // Text of the element last started, in one or more pieces, as the
    // document would hold it (normalised as its type asks); cdata for a
    // CDATA section.
    virtual void Text(const XMLCh* text, std::size_t length, bool cdata) = 0;
    // A processing instruction inside the element last started, which the
    // document would hold as a node of its own (data empty for none).
    virtual void ProcessingInstruction(const XMLCh* target, const XMLCh* data) = 0;
    // The end of the element last started, once its content has passed
    // validation.
    virtual void End() = 0;
};

class IStream_t;

// Whether a document keeps its comments as nodes.
enum class Comments_t { Dropped, Kept };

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
    // The same, with the elements the element reader takes read straight
    // from the parser.
    Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, const ElementTaker_t& take,
             ElementReader_t& read);
    // The same, keeping the document's comments where asked to (a reader
    // that writes content back as it came).
    Reader_t(const xercesc::DOMLSInput* source, const SchemaResourceMap_t& schemas, Comments_t comments);
    // The stream's source and registry.
    explicit Reader_t(const IStream_t& stream);
    virtual ~Reader_t();

    DomElement_t GetRootElement() const;
    glo::Optional_t<int> GetCodePage() const;
    // Whether the document had blanks or line ends between elements whose
    // content the schema makes elements alone: its layout, which the
    // document does not hold as text.
    bool HasLayout() const;
    // The parsed document; it lives as long as the reader.
    const DomDocument_t& GetDocument() const { return *m_document; }

private:
    struct Release_t {
        void operator()(xercesc::DOMDocument* document) const;
    };

    // The parser is let go once it has parsed, and with it what it keeps for
    // its next parse (its buffers hold the longest value it read, several
    // times over); the document stays. The library stays initialised until
    // the document is released.
    XercesInit_t m_xercesInit;
    // Set by the parse, before the document is taken.
    bool m_hasLayout = false;
    std::unique_ptr<xercesc::DOMDocument, Release_t> m_parsed;
    std::unique_ptr<DomDocument_t> m_document;
};

}  // namespace xml
