/*
 * Hands binding objects their wildcard document through a thread-local pointer to the innermost
 * open scope; scopes push and pop themselves there, and objects share ownership of the document
 * they find.
 */
#include "impl/GPXEX_WildcardDocument.h"

#include <xsd/cxx/xml/dom/wildcard-source.hxx>

namespace gpxex::impl {

namespace {

thread_local WildcardScope_t* t_scope = nullptr;

std::shared_ptr<xercesc::DOMDocument> NewDocument() {
    // Xerces frees a document with release(), not with delete.
    return std::shared_ptr<xercesc::DOMDocument>(xsd::cxx::xml::dom::create_document<wchar_t>().release(),
                                                 [](xercesc::DOMDocument* document) { document->release(); });
}

}  // namespace

WildcardDocument_t::WildcardDocument_t() : m_document(t_scope != nullptr ? t_scope->m_document : NewDocument()) {}

WildcardDocument_t::~WildcardDocument_t() = default;

WildcardScope_t::WildcardScope_t() : m_document(NewDocument()), m_outer(t_scope) { t_scope = this; }

WildcardScope_t::~WildcardScope_t() { t_scope = m_outer; }

}  // namespace gpxex::impl
