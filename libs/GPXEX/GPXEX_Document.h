#pragma once
// The common base of the GPX documents: the code page of the text they were
// read from, and the operations that use no state of a document, which the
// GPX 1.0 and 1.1 imports and exports share. Each version's document holds
// its own root (GPXEX_Document10.h, GPXEX_Document11.h).

#include "GPXEX_DocumentIntf.h"
#include "WDB_Key.h"
#include "WDB_Waypoint.h"
#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"

#include <string>
#include <utility>

namespace wdb {
class Database_t;
}

namespace gpxex {

class Document_t : public DocumentIntf_t {
public:
    using LinkUri_t = xml::SchemaBuiltIn_t<xml::stringConverter_t>;
    // A waypoint as the imports hand it on: its key and its record.
    using KeyedWaypoint_t = std::pair<wdb::WaypointId_t, wdb::Waypoint_t>;

    // The symbol of a GPX "sym" text: the first row of the symbol table (in
    // ascending symbol order) whose name equals it with letter case ignored
    // (the user's locale); "Waypoint" (18) when none does.
    static wdb::Symbol_t NameToSymbol(const std::wstring& name);

    // The target of a "link" element for a link text of the database: the text
    // itself when it is a valid URI reference (relative ones included); else,
    // with "\" turned into "/", its percent-encoded form when that is valid;
    // else, and for an empty text, nothing. So C:\Photos\a b.jpg becomes
    // C:/Photos/a%20b.jpg.
    static xml::Optional_t<LinkUri_t> ToLinkUri(const std::wstring& text);

    // Stores an imported waypoint or route point. Where the database holds a
    // waypoint of the same name (letter case ignored):
    //   - equal records: an imported user waypoint (class 0) takes over a
    //     stored map point (8 to 12), which becomes a user waypoint under the
    //     imported key; an imported map point over a stored user waypoint
    //     takes the stored key; nothing else changes;
    //   - different records: an imported user waypoint keeps its name and a
    //     stored map point moves to a free name; otherwise the imported point
    //     gets a free name.
    // On return the key is the one under which the point is stored. Failures
    // of the database pass on.
    static void MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t& waypoint);
    // The same for a record the caller no longer needs: one that is stored
    // is moved into the database, so that its texts are not copied.
    static void MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t&& waypoint);

    // The Windows code page of the declared encoding of the text last read
    // (Read only); 65001 until then and for an encoding without one.
    int GetCodePage() const { return m_codePage; }

protected:
    Document_t() = default;
    void SetCodePage(int codePage) { m_codePage = codePage; }

private:
    int m_codePage = 65001;
};

}  // namespace gpxex
