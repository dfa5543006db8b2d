#pragma once
// Foreign elements met in the parser's events: built as DOM elements, or
// kept as a record of the events to be built later, as the same elements.

#include "XML_Reader.h"

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gpxex::impl {

// Builds DOM elements in a document from an element reader's events: text
// pieces in a row make one text node, CDATA sections and processing
// instructions nodes of their own.
class DomFromEvents_t {
public:
    explicit DomFromEvents_t(xercesc::DOMDocument& document) : m_document(document) {}
    DomFromEvents_t(const DomFromEvents_t&) = delete;
    DomFromEvents_t& operator=(const DomFromEvents_t&) = delete;
    // An element under construction is released with it.
    ~DomFromEvents_t();

    void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const xml::ReadAttribute_t* attributes,
               std::size_t count);
    void Text(const XMLCh* text, std::size_t length, bool cdata);
    void ProcessingInstruction(const XMLCh* target, const XMLCh* data);
    // Ends the element last started; the outermost one comes back, owned by
    // the caller and in no tree (null for the others).
    xercesc::DOMElement* End();

private:
    void FlushText();

    xercesc::DOMDocument& m_document;
    std::vector<xercesc::DOMElement*> m_open;
    std::u16string m_text;
};

// Keeps records for as long as it lives, in large blocks: a file's points
// would otherwise each take a string of their own.
class RecordStore_t {
public:
    RecordStore_t() = default;
    RecordStore_t(const RecordStore_t&) = delete;
    RecordStore_t& operator=(const RecordStore_t&) = delete;

    // A copy of the record, valid while the store lives.
    std::u16string_view Keep(std::u16string_view record);

private:
    static constexpr std::size_t kBlock = 1 << 15;

    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::size_t m_free = 0;
    char16_t* m_next = nullptr;
};

// Records events as text: starts with their names and attributes, texts,
// processing instructions, ends.
void RecordStart(std::u16string& record, const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                 const xml::ReadAttribute_t* attributes, std::size_t count);
void RecordText(std::u16string& record, const XMLCh* text, std::size_t length, bool cdata);
void RecordProcessingInstruction(std::u16string& record, const XMLCh* target, const XMLCh* data);
// A record of another kind: a point's simple members, each its index in the
// point's members (the entry's kind) and its text.
void RecordMember(std::u16string& record, std::size_t index, std::u16string_view text);
void RecordEnd(std::u16string& record);

// Builds the recorded elements in the document; each outermost one, owned by
// the caller and in no tree, is handed to the function, in order.
template <typename Take_t>
void BuildRecorded(std::u16string_view record, xercesc::DOMDocument& document, const Take_t& take);

namespace events {

// The kinds of record entries, and a length or count as two code units.
constexpr char16_t kStart = u'S';
constexpr char16_t kText = u'T';
constexpr char16_t kCdata = u'C';
constexpr char16_t kProcessingInstruction = u'P';
constexpr char16_t kEnd = u'E';
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Reads the entries of a record in turn.
class Reader_t {
public:
    explicit Reader_t(std::u16string_view record) : m_record(record) {}
    bool More() const { return m_at < m_record.size(); }
    char16_t Kind() { return m_record[m_at++]; }
    std::uint32_t Number() {
        const std::uint32_t high = m_record[m_at];
        const std::uint32_t low = m_record[m_at + 1];
        m_at += 2;
        return (high << 16) | low;
    }
    // A text as written; its null pointer stays null.
    const XMLCh* Text(std::u16string& into) {
        const std::uint32_t length = Number();
        if (length == kNone) {
            return nullptr;
        }
        into.assign(m_record.substr(m_at, length));
        m_at += length;
        return into.c_str();
    }

private:
    std::u16string_view m_record;
    std::size_t m_at = 0;
};

}  // namespace events

template <typename Take_t>
void BuildRecorded(std::u16string_view record, xercesc::DOMDocument& document, const Take_t& take) {
    events::Reader_t in(record);
    DomFromEvents_t builder(document);
    std::u16string namespaceUri;
    std::u16string name;
    std::vector<std::u16string> texts;
    std::vector<xml::ReadAttribute_t> attributes;
    while (in.More()) {
        const char16_t kind = in.Kind();
        if (kind == events::kStart) {
            const XMLCh* ns = in.Text(namespaceUri);
            const XMLCh* qualifiedName = in.Text(name);
            const std::uint32_t count = in.Number();
            texts.resize(3 * static_cast<std::size_t>(count));
            attributes.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                attributes[i].namespaceUri = in.Text(texts[3 * i]);
                attributes[i].qualifiedName = in.Text(texts[3 * i + 1]);
                attributes[i].localName = nullptr;
                attributes[i].value = in.Text(texts[3 * i + 2]);
            }
            builder.Start(ns, qualifiedName, attributes.data(), count);
        } else if (kind == events::kEnd) {
            if (xercesc::DOMElement* element = builder.End()) {
                take(element);
            }
        } else if (kind == events::kProcessingInstruction) {
            const XMLCh* target = in.Text(namespaceUri);
            builder.ProcessingInstruction(target, in.Text(name));
        } else {
            in.Text(name);
            builder.Text(name.data(), name.size(), kind == events::kCdata);
        }
    }
}

}  // namespace gpxex::impl
