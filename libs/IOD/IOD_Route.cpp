/*
 * Converts route headers and route links between packets and the database. FromFrame and ToFrame
 * pass the virtual Read and Write to the shared framing functions, so each type supplies only its
 * fields. The header types build on one another: ToDatabase first resets its outputs in the base,
 * then each level adds what its record carries. A reader that meets a bad value sets failbit,
 * which the framing turns into an exception.
 */
#include "IOD_Route.h"

#include "GLO_Exception.h"
#include "IOD_CodeTables.h"
#include "WIN_Encoding.h"

namespace iod {

// ------------------------------------------------------------- route headers

void RouteHeader_t::ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const {
    // Clears whatever the caller's variables held, so overrides must call this before setting
    // their own results.
    rawName.clear();
    key = wdb::RouteId_t();
    routeZero = false;
}

void RouteHeader_t::FromFrame(const iol::Frame_t& frame) {
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t RouteHeader_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

namespace {

// A name from the unit names the route: the route is not named automatically.
void NameFromUnit(const std::wstring& text, std::string& rawName, wdb::RouteId_t& key) {
    rawName = ToNarrowName(text);
    // The text travels in rawName and the key's name stays empty, as the database name is made
    // later. An empty text leaves the key at its defaults.
    if (!rawName.empty()) {
        key.SetName(std::wstring());
        key.SetAutoName(false);
    }
}

}  // namespace

void D200RteHdr_t::FromDatabase(const wdb::RouteId_t&, std::uint32_t routeNumber) {
    // Checked before the cast, which would turn 256 into 0, the number that ToDatabase reports as
    // route zero.
    if (routeNumber > 255) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    m_number = static_cast<std::uint8_t>(routeNumber);
}

void D200RteHdr_t::ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const {
    RouteHeader_t::ToDatabase(rawName, key, routeZero);
    // Has to follow the base call, which sets the flag to false.
    routeZero = m_number == 0;
}

void D200RteHdr_t::Read(bin::istream& in) { in >> m_number; }

void D200RteHdr_t::Write(bin::ostream& out) const { out << m_number; }

void D201RteHdr_t::FromDatabase(const wdb::RouteId_t& key, std::uint32_t routeNumber) {
    D200RteHdr_t::FromDatabase(key, routeNumber);
    m_comment = key.GetName();
}

void D201RteHdr_t::ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const {
    D200RteHdr_t::ToDatabase(rawName, key, routeZero);
    NameFromUnit(m_comment, rawName, key);
}

void D201RteHdr_t::Read(bin::istream& in) {
    D200RteHdr_t::Read(in);
    ReadFixedText(in, m_comment, 20);
}

void D201RteHdr_t::Write(bin::ostream& out) const {
    D200RteHdr_t::Write(out);
    WriteFixedText(out, m_comment, 20);
}

// The record has no number, so the argument is ignored, no 255 limit applies and ToDatabase leaves
// routeZero false.
void D202RteHdr_t::FromDatabase(const wdb::RouteId_t& key, std::uint32_t) { m_identifier = key.GetName(); }

void D202RteHdr_t::ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const {
    RouteHeader_t::ToDatabase(rawName, key, routeZero);
    NameFromUnit(m_identifier, rawName, key);
}

void D202RteHdr_t::Read(bin::istream& in) { ReadBoundedText(in, m_identifier, 64); }

void D202RteHdr_t::Write(bin::ostream& out) const { WriteBoundedText(out, m_identifier, 64); }

// ---------------------------------------------------------------- route link

void RteLink_t::FromFrame(const iol::Frame_t& frame) {
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t RteLink_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

void D210RteLink_t::FromDatabase(const wdb::Path_t& path) {
    // A value over 255 does not fit the subclass byte, so the whole path is replaced by a default
    // one instead of being cut, as 256 would become 0. The reference keeps the conditional's
    // temporary alive until the function ends.
    const wdb::Path_t& source = path.GetValue16() <= 255 ? path : wdb::Path_t();
    m_class = Type210_t::FromDatabase(source.GetType());
    m_direction = Direction210_t::FromDatabase(source.GetDirection());
    m_subclassByte = static_cast<std::uint8_t>(source.GetValue16());
    // The numbers are crossed, second into value 1 and first into value 2. ToDatabase crosses them
    // the same way, so a round trip preserves them.
    m_subclassValue1 = source.GetSecondNumber();
    m_subclassValue2 = source.GetFirstNumber();
    m_subclassBytes = ToByteBlock(source.GetBlock());
    m_identifier = source.GetText();
}

void D210RteLink_t::ToDatabase(wdb::Path_t& path) const {
    path = wdb::Path_t();
    path.SetType(Type210_t::ToDatabase(m_class));
    path.SetDirection(Direction210_t::ToDatabase(m_direction));
    path.SetValue16(m_subclassByte);
    path.SetSecondNumber(m_subclassValue1);
    path.SetFirstNumber(m_subclassValue2);
    path.SetBlock(m_subclassBytes);
    path.SetText(m_identifier);
}

void D210RteLink_t::Read(bin::istream& in) {
    // Set before the identifier is read, and to the same code page as in Write, so both directions
    // agree on its characters.
    in.set_codepage(win::UserAnsiCodePage());
    std::uint16_t linkClass = 0;
    in >> linkClass;
    if (in) {
        // Accepts 0 to 3 and 255; 4 or 254 fails the stream, and m_class keeps its old value.
        if (linkClass < 4 || linkClass == 255) {
            m_class = linkClass;
        } else {
            in.setstate(bin::ios::failbit);
        }
    }
    std::uint8_t direction = 0;
    in >> direction;
    if (in) {
        // Accepts 0 to 2. When 3 fails here, m_class has already been replaced, so an object whose
        // Read failed may be partly updated.
        if (direction <= 2) {
            m_direction = direction;
        } else {
            in.setstate(bin::ios::failbit);
        }
    }
    in >> m_subclassByte >> m_subclassValue1 >> m_subclassValue2;
    ReadByteBlock(in, m_subclassBytes);
    in >> m_identifier;
}

void D210RteLink_t::Write(bin::ostream& out) const {
    out.set_codepage(win::UserAnsiCodePage());
    // The order and widths must match Read field by field, since the record carries no field
    // markers.
    out << m_class << m_direction << m_subclassByte << m_subclassValue1 << m_subclassValue2;
    WriteByteBlock(out, m_subclassBytes);
    out << m_identifier;
}

}  // namespace iod
