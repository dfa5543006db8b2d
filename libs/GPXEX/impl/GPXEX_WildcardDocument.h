#pragma once
// The DOM document in which a binding object keeps its wildcard content: the
// generated classes' own document member, routed here (GPXEX_Bindings.cmake).
// An object made on a thread while a wildcard scope is open there shares the
// scope's document; any other object gets a document of its own, as the
// runtime gives it. A file read point by point would otherwise make a
// document for every point that can hold foreign elements.
//
// Objects sharing a document must be used by one thread at a time, as one
// tree is.

#include <xercesc/dom/DOMDocument.hpp>

#include <memory>

namespace gpxex::impl {

class WildcardDocument_t {
public:
    // The open scope's document, or a new one.
    WildcardDocument_t();
    WildcardDocument_t(const WildcardDocument_t&) = delete;
    WildcardDocument_t& operator=(const WildcardDocument_t&) = delete;
    ~WildcardDocument_t();

    xercesc::DOMDocument& operator*() const { return *m_document; }
    xercesc::DOMDocument* get() const { return m_document.get(); }

private:
    std::shared_ptr<xercesc::DOMDocument> m_document;
};

// While it lives, the objects made on its thread keep their wildcard content
// in its document, which lasts as long as any of them. Scopes nest; the
// innermost counts.
class WildcardScope_t {
public:
    WildcardScope_t();
    WildcardScope_t(const WildcardScope_t&) = delete;
    WildcardScope_t& operator=(const WildcardScope_t&) = delete;
    ~WildcardScope_t();

    xercesc::DOMDocument& Document() const { return *m_document; }

private:
    friend class WildcardDocument_t;

    std::shared_ptr<xercesc::DOMDocument> m_document;
    WildcardScope_t* m_outer;
};

}  // namespace gpxex::impl
