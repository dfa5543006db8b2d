/*
 * Turns parser events either straight into DOM nodes or into a flat UTF-16 record that
 * BuildRecorded later replays through the same DOM builder. The builder keeps the open elements as
 * a stack and gathers text until another event flushes it. The record functions append to the
 * caller's string, and the store copies finished records into blocks that stay where they are.
 */
#include "impl/GPXEX_ElementEvents.h"

#include <algorithm>

namespace gpxex::impl {

DomFromEvents_t::~DomFromEvents_t() {
    if (!m_open.empty()) {
        // The other open elements are descendants of the first, so releasing it releases them too.
        m_open.front()->release();
    }
}

void DomFromEvents_t::Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                            const xml::ReadAttribute_t* attributes, std::size_t count) {
    // Before the push, so that text read so far becomes a node of the parent, ahead of this child.
    FlushText();
    xercesc::DOMElement* element = m_document.createElementNS(namespaceUri, qualifiedName);
    if (!m_open.empty()) {
        m_open.back()->appendChild(element);
    }
    m_open.push_back(element);
    for (std::size_t i = 0; i < count; ++i) {
        element->setAttributeNS(attributes[i].namespaceUri, attributes[i].qualifiedName, attributes[i].value);
    }
}

void DomFromEvents_t::Text(const XMLCh* text, std::size_t length, bool cdata) {
    if (!cdata) {
        m_text.append(text, length);
        return;
    }
    FlushText();
    // The piece comes with a length, while createCDATASection takes a zero-terminated string.
    const std::u16string section(text, length);
    m_open.back()->appendChild(m_document.createCDATASection(section.c_str()));
}

void DomFromEvents_t::ProcessingInstruction(const XMLCh* target, const XMLCh* data) {
    FlushText();
    m_open.back()->appendChild(m_document.createProcessingInstruction(target, data));
}

xercesc::DOMElement* DomFromEvents_t::End() {
    FlushText();
    xercesc::DOMElement* element = m_open.back();
    m_open.pop_back();
    return m_open.empty() ? element : nullptr;
}

void DomFromEvents_t::FlushText() {
    // Text outside an element has no node to go to and is dropped.
    if (!m_text.empty() && !m_open.empty()) {
        m_open.back()->appendChild(m_document.createTextNode(m_text.c_str()));
    }
    m_text.clear();
}

namespace {

void Number(std::u16string& record, std::uint32_t number) {
    // High half first, as Reader_t::Number reads it: 70000 (0x11170) becomes 0x0001, 0x1170.
    record += static_cast<char16_t>(number >> 16);
    record += static_cast<char16_t>(number & 0xFFFFu);
}

void Text(std::u16string& record, const XMLCh* text) {
    if (text == nullptr) {
        // Null and empty stay distinct: null is kNone alone, an empty text is length 0.
        Number(record, events::kNone);
        return;
    }
    const std::u16string_view view(text);
    Number(record, static_cast<std::uint32_t>(view.size()));
    record += view;
}

}  // namespace

std::u16string_view RecordStore_t::Keep(std::u16string_view record) {
    if (record.size() > m_free) {
        // What is left of the previous block is given up; a record longer than kBlock gets a block
        // of exactly its size.
        const std::size_t size = std::max(kBlock, record.size());
        m_blocks.push_back(std::make_unique<char16_t[]>(size));
        m_next = m_blocks.back().get();
        m_free = size;
    }
    char16_t* kept = m_next;
    std::copy(record.begin(), record.end(), kept);
    m_next += record.size();
    m_free -= record.size();
    return std::u16string_view(kept, record.size());
}

void RecordStart(std::u16string& record, const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                 const xml::ReadAttribute_t* attributes, std::size_t count) {
    record += events::kStart;
    Text(record, namespaceUri);
    Text(record, qualifiedName);
    // BuildRecorded reads the fields in this very order; localName is not kept and comes back
    // null.
    Number(record, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        Text(record, attributes[i].namespaceUri);
        Text(record, attributes[i].qualifiedName);
        Text(record, attributes[i].value);
    }
}

void RecordText(std::u16string& record, const XMLCh* text, std::size_t length, bool cdata) {
    record += cdata ? events::kCdata : events::kText;
    Number(record, static_cast<std::uint32_t>(length));
    record.append(text, length);
}

void RecordProcessingInstruction(std::u16string& record, const XMLCh* target, const XMLCh* data) {
    record += events::kProcessingInstruction;
    Text(record, target);
    Text(record, data);
}

void RecordEnd(std::u16string& record) { record += events::kEnd; }

void RecordMember(std::u16string& record, std::size_t index, std::u16string_view text) {
    // The index has to fit in one code unit, so it must be below 65536.
    record += static_cast<char16_t>(index);
    Number(record, static_cast<std::uint32_t>(text.size()));
    record += text;
}

}  // namespace gpxex::impl
