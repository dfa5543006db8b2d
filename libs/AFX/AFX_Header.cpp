/*
 * Keeps the layout of a list's columns in registry values and applies it to a list control. The
 * constructor opens the key, AddColumn then creates the columns one by one, and InsertColumns
 * hands them to the list. While the program runs, the layout changes only in the values' caches,
 * through Keep; the destructor stores them. Columns sit in a vector whose slot is also the
 * column's index and the name of its subkey, so all the columns have to be added, in index order,
 * before the list is laid out.
 */
#include "AFX_Header.h"

#include "AFX_ListCtrl.h"

#include "GLO_Exception.h"
#include "WIN_ConstRegValue.h"

#include <algorithm>
#include <set>

namespace afx {

namespace {

// A registry value whose cache can be changed without writing it; it is
// written when its owner stores it.
template <typename T>
class KeptRegValue_t : public win::RegValue_t<T> {
public:
    KeptRegValue_t(const win::RegKey_t& key, const std::wstring& name, const T& defaultValue)
        : win::RegValue_t<T>(key, name, defaultValue) {}

    // The base class depends on T, so its member is found only through this->.
    void Keep(const T& value) { this->m_value = value; }
};

// True when the n entries are the numbers 0 to n - 1 in some order. Range and uniqueness suffice:
// n distinct values in n places leave none out. {1, 0, 2} passes, {0, 2, 2} fails on the repeated
// 2, {0, 3, 1} on the 3; an empty vector passes.
bool IsPermutation(const std::vector<std::int32_t>& positions) {
    std::set<std::int32_t> seen;
    for (const std::int32_t position : positions) {
        if (position < 0 || position >= static_cast<std::int32_t>(positions.size()) || !seen.insert(position).second) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct Header_t::Column_t {
    Column_t(const win::RegKey_t& key, std::int32_t defaultFormat, std::int32_t defaultPosition,
             std::int32_t defaultWidth, std::wstring columnTitle, std::int32_t columnMinWidth)
        : format(key, L"Format", defaultFormat),
          position(key, L"Position", defaultPosition),
          width(key, L"Width", defaultWidth),
          autosize(key, L"Autosize", false),
          title(std::move(columnTitle)),
          minWidth(columnMinWidth),
          defaultPosition(defaultPosition) {}

    KeptRegValue_t<std::int32_t> format;
    KeptRegValue_t<std::int32_t> position;
    KeptRegValue_t<std::int32_t> width;
    KeptRegValue_t<bool> autosize;
    std::wstring title;
    std::int32_t minWidth;
    // Kept apart from the position value, whose cache may hold a stored place instead, so that
    // GetDisplayOrder can fall back to it.
    std::int32_t defaultPosition;
};

Header_t::Header_t(const win::RegKey_t& parentKey, const std::wstring& subKeyName, std::uint32_t columnCount)
    : m_key(parentKey, subKeyName) {
    const std::uint32_t held = m_key.GetSubKeyCount();
    // Has to happen before AddColumn, whose values take up what the subkeys hold. With 3 subkeys
    // for 4 columns, "0", "1" and "2" are deleted; on a first run there are none and the loop does
    // nothing.
    if (held != columnCount) {
        for (std::uint32_t i = 0; i < held; ++i) {
            const std::wstring name = std::to_wstring(i);
            if (m_key.HasSubKey(name)) {
                m_key.DeleteSubKey(name);
            }
        }
    }
}

Header_t::~Header_t() {
    for (const std::unique_ptr<Column_t>& column : m_columns) {
        // An exception leaving a destructor would end the program. With the try inside the loop, a
        // column that fails loses only its own remaining values and the next ones are still
        // stored.
        try {
            column->position.Store();
            column->width.Store();
            column->format.Store();
            column->autosize.Store();
        } catch (...) {
        }
    }
}

void Header_t::AddColumn(std::uint32_t index, std::int32_t position, const std::wstring& title, std::int32_t format,
                         std::int32_t width, std::int32_t minWidth) {
    GLO_ASSERT(index == m_columns.size());
    const win::RegKey_t key(m_key, std::to_wstring(index));
    // Column_t takes the format before the position, the reverse of AddColumn. Both are
    // std::int32_t, so a swap would compile unnoticed.
    m_columns.push_back(std::make_unique<Column_t>(key, format, position, width, title, minWidth));
}

const Header_t::Column_t& Header_t::At(std::uint32_t index) const {
    GLO_ASSERT(index < m_columns.size());
    return *m_columns[index];
}

const std::wstring& Header_t::GetTitle(std::uint32_t index) const { return At(index).title; }

std::int32_t Header_t::GetFormat(std::uint32_t index) const { return At(index).format.GetValue(); }

std::int32_t Header_t::GetPosition(std::uint32_t index) const { return At(index).position.GetValue(); }

std::int32_t Header_t::GetWidth(std::uint32_t index) const { return At(index).width.GetValue(); }

bool Header_t::GetAutosize(std::uint32_t index) const { return At(index).autosize.GetValue(); }

std::int32_t Header_t::GetMinWidth(std::uint32_t index) const { return At(index).minWidth; }

std::vector<std::uint32_t> Header_t::GetDisplayOrder() const {
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> defaults;
    for (const std::unique_ptr<Column_t>& column : m_columns) {
        positions.push_back(column->position.GetValue());
        defaults.push_back(column->defaultPosition);
    }
    // One bad position discards the whole stored set, since mixing stored and default places could
    // name a place twice.
    if (!IsPermutation(positions)) {
        positions = defaults;
    }
    std::vector<std::uint32_t> order(m_columns.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The defaults come unchecked from AddColumn's caller. Without this second test a place out of
    // range would write outside the vector; index order stays instead.
    if (IsPermutation(positions)) {
        for (std::uint32_t i = 0; i < positions.size(); ++i) {
            // Turns column-to-place into place-to-column: positions {2, 0, 1} give the order {1,
            // 2, 0}, column 1 being leftmost.
            order[static_cast<std::size_t>(positions[i])] = i;
        }
    }
    return order;
}

void Header_t::InsertColumns(ListCtrlBase_t& list) {
    for (std::uint32_t i = 0; i < m_columns.size(); ++i) {
        const Column_t& column = *m_columns[i];
        const std::int32_t width = column.width.GetValue();
        list.InsertColumn(i, column.format.GetValue(), width, column.title);
        // Again, so that a stored autosize code takes effect. A width in
        // pixels never cuts the title: one stored by an earlier run may be
        // narrower than the title is now (another font, a longer text). A
        // hidden column stays hidden.
        list.SetColumnWidth(i, width > 0 ? std::max(width, list.GetTitleWidth(i)) : width);
    }
    GLO_ASSERT(list.GetColumnCount() == m_columns.size());
    const std::vector<std::uint32_t> order = GetDisplayOrder();
    list.SetDisplayOrder(order);
    // Positions that had to give way are not written back.
    for (std::uint32_t place = 0; place < order.size(); ++place) {
        // The inverse of the order, so GetPosition agrees with the list even after a fallback.
        m_columns[order[place]]->position.Keep(static_cast<std::int32_t>(place));
    }
}

void Header_t::KeepLayout(const std::vector<std::int32_t>& widths, const std::vector<std::int32_t>& positions) {
    // Both sizes are checked before the first Keep, so a mismatch changes no column.
    GLO_ASSERT(widths.size() == m_columns.size() && positions.size() == m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        m_columns[i]->width.Keep(widths[i]);
        m_columns[i]->position.Keep(positions[i]);
    }
}

std::vector<ColumnMenuEntry_t> Header_t::GetColumnMenu(const std::vector<std::int32_t>& widths) const {
    GLO_ASSERT(widths.size() == m_columns.size());
    std::vector<ColumnMenuEntry_t> entries;
    for (std::uint32_t j = 0; j < m_columns.size(); ++j) {
        const Column_t& column = *m_columns[j];
        if (column.title.empty()) {
            continue;
        }
        const bool fixed = column.minWidth != 0;
        // The command comes from the column's index, not the entry's place: when column 0 has no
        // title, the first entry is command 2. A column with a minimum width is checked even at
        // width 0.
        entries.push_back({j + 1, column.title, fixed || widths[j] != 0, fixed});
    }
    return entries;
}

}  // namespace afx
