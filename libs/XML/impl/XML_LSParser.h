#pragma once
// The Xerces DOM parser of one reader (private).

#include "GLO_NonCopyable.h"
#include "XML_Reader.h"
#include "XML_XercesInit.h"
#include "impl/XML_DomErrorHandler.h"
#include "impl/XML_LSResourceResolver.h"
#include "impl/XML_Xerces.h"

#include <xercesc/util/SecurityManager.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xml::impl {

// Namespace and schema resource number, in namespace order.
using SchemaList_t = std::vector<std::pair<std::wstring, std::int32_t>>;

using ElementTaker_t = xml::ElementTaker_t;

class ElementFilter_t;
class DomBuilder_t;

class LSParser_t : public glo::NonCopyable_t {
public:
    LSParser_t();
    ~LSParser_t();

    // Comments become nodes of the documents parsed from now on (by default
    // they are dropped).
    void KeepComments();

    // Parses the source with the settings of the schema list; the document
    // belongs to the parser. With a taker, the elements it takes are not
    // kept; with an element reader, those it takes never enter the
    // document. What either throws ends the parse and passes on.
    xercesc::DOMDocument* Parse(const xercesc::DOMLSInput* source, const SchemaList_t& schemas,
                                const ElementTaker_t* take = nullptr, ElementReader_t* read = nullptr);
    // Whether the last parse met white space that its schema ignores (between
    // elements of element-only content), which the document does not hold.
    bool IgnoredWhitespace() const;
    // The document of the last parse, from now on the caller's to release.
    xercesc::DOMDocument* AdoptDocument();

private:
    void Configure();
    xercesc::DOMDocument* ParseWith(const xercesc::DOMLSInput* source, const SchemaList_t& schemas);
    void LoadSchemas(const SchemaList_t& schemas);

    XercesInit_t m_xercesInit;
    DomErrorHandler_t m_errorHandler;
    LSResourceResolver_t m_resolver;
    xercesc::SecurityManager m_securityManager;
    std::unique_ptr<ElementFilter_t> m_filter;
    DomBuilder_t* m_parser = nullptr;
};

}  // namespace xml::impl
