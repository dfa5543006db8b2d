/*
 * Converts a category name between its frame bytes and a wide string, and hands a non-empty one to
 * the shared waypoint category names under its index.
 */
#include "IOD_Category.h"

#include "GLO_String.h"
#include "IOD_Interfaces.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_Encoding.h"

namespace iod {

void D120WptCat_t::FromFrame(const iol::Frame_t& frame) {
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t D120WptCat_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

void D120WptCat_t::ToDatabase(std::size_t index) const {
    if (!m_name.empty()) {
        wdb::WaypointCategoryNames_t::Instance().SetName(index, m_name);
    }
}

void D120WptCat_t::Read(bin::istream& in) {
    std::string bytes;
    in >> bytes;
    // A failed read keeps the name held so far and leaves the stream failed for the caller to see.
    if (in.fail()) {
        return;
    }
    std::wstring name = glo::NarrowToWide(bytes, win::UserAnsiCodePage(), true);
    if (name.size() > MaxNameLength) {
        name.resize(MaxNameLength);
    }
    m_name = std::move(name);
}

void D120WptCat_t::Write(bin::ostream& out) const {
    out << glo::WideToNarrow(m_name, win::UserAnsiCodePage());
}

}  // namespace iod
