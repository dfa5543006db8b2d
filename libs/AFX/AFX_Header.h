#pragma once
// The columns of a report-view list (afx::ListCtrlBase_t) and their layout
// kept in the registry: under the owner's key one subkey per column, named by
// its index ("0", "1", ...), holding "Format", "Position" (its place in the
// display order), "Width" (pixels, or the autosize codes) and "Autosize".
//
// The owner adds the columns with their default layout; stored values replace
// the defaults, and the list is laid out from them when it is attached. The
// layout the user leaves - widths and order as the list shows them last - is
// written back when the header goes.

#include "WIN_RegKey.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace afx {

class ListCtrlBase_t;

// Column formats: the alignment of a column's texts.
enum : std::int32_t {
    LvcfmtLeft = 0,
    LvcfmtRight = 1,
    LvcfmtCenter = 2,
};

// Widths that size a column to its contents, or to its title.
inline constexpr std::int32_t LvscwAutosize = -1;
inline constexpr std::int32_t LvscwAutosizeUseHeader = -2;

// One entry of the column chooser: command j + 1 for column j.
struct ColumnMenuEntry_t {
    std::uint32_t command = 0;
    std::wstring title;
    bool checked = false;
    bool greyed = false;

    friend bool operator==(const ColumnMenuEntry_t&, const ColumnMenuEntry_t&) = default;
};

class Header_t {
public:
    // Opens (creates) the subkey of the parent key. When it holds another
    // number of subkeys than there are columns, the column subkeys it holds
    // are deleted, so that a changed column set starts from the defaults; one
    // that cannot be deleted: win::RegError_t.
    Header_t(const win::RegKey_t& parentKey, const std::wstring& subKeyName, std::uint32_t columnCount);
    // Writes every column's values back; failures are ignored.
    virtual ~Header_t();

    Header_t(const Header_t&) = delete;
    Header_t& operator=(const Header_t&) = delete;

    // Adds the next column (index: the number added so far, glo::Assert_t
    // otherwise) with its default layout; stored values replace the defaults,
    // missing ones are stored. A minimum width above 0 keeps the column from
    // being dragged narrower or hidden.
    void AddColumn(std::uint32_t index, std::int32_t position, const std::wstring& title, std::int32_t format,
                   std::int32_t width, std::int32_t minWidth);
    // Lays the list out: the columns in index order with their formats,
    // widths and titles, then the display order.
    void InsertColumns(ListCtrlBase_t& list);

    std::uint32_t GetColumnCount() const { return static_cast<std::uint32_t>(m_columns.size()); }
    const std::wstring& GetTitle(std::uint32_t index) const;
    std::int32_t GetFormat(std::uint32_t index) const;
    std::int32_t GetPosition(std::uint32_t index) const;
    std::int32_t GetWidth(std::uint32_t index) const;
    bool GetAutosize(std::uint32_t index) const;
    std::int32_t GetMinWidth(std::uint32_t index) const;

    // The column shown at each place, left to right. Stored positions that do
    // not name every place once give way to the owner's defaults (and those,
    // if need be, to index order).
    std::vector<std::uint32_t> GetDisplayOrder() const;

    // The layout as the list shows it, to be written back: each column's
    // width and place.
    void KeepLayout(const std::vector<std::int32_t>& widths, const std::vector<std::int32_t>& positions);

    // The column chooser's entries for the columns' current widths: checked
    // while shown, checked and greyed when the column has a minimum width;
    // columns without a title have none.
    std::vector<ColumnMenuEntry_t> GetColumnMenu(const std::vector<std::int32_t>& widths) const;

    const win::RegKey_t& GetKey() const { return m_key; }

private:
    struct Column_t;

    const Column_t& At(std::uint32_t index) const;

    win::RegKey_t m_key;
    std::vector<std::unique_ptr<Column_t>> m_columns;
};

}  // namespace afx
