#pragma once
// Serialises documents: UTF-8 without byte order mark, pretty printed or as
// they are, lines ended by a line feed, with an XML declaration naming UTF-8.

#include "GLO_NonCopyable.h"
#include "XML_XercesFwd.h"

#include <memory>

namespace xml {

class DomDocument_t;
class OStream_t;

namespace impl {
class Serializer_t;
}

// What the writer adds between the nodes of a document.
enum class Layout_t {
    // Element content laid out anew: a line a node, two blanks a level.
    Indented,
    // Nothing: the document's own text, as it is.
    AsItIs,
};

class Writer_t : public glo::NonCopyable_t {
public:
    // Failure: xml::Exception_t "Dom LS API not supported", xml::DomException_t.
    explicit Writer_t(Layout_t layout = Layout_t::Indented);
    ~Writer_t();

    // Writes the whole document and completes the stream. Each element with a
    // namespace is declared where it is not declared already with the same
    // prefix; an element without namespace gets no declaration, so it lies in
    // its parent's namespace when it carries the parent's prefix (or none under
    // a default namespace). Failures: xml::Exception_t and its kin.
    void Write(OStream_t& stream, const DomDocument_t& document) const;
    void Write(OStream_t& stream, const xercesc::DOMDocument* document) const;

private:
    std::unique_ptr<impl::Serializer_t> m_serializer;
};

}  // namespace xml
