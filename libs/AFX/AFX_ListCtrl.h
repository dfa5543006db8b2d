#pragma once
// The report-view list control of the program's dialogs, laid out by an
// afx::Header_t whose column layout lives in the registry. Beyond the plain
// list it offers a column chooser on the header's context menu, autosizing,
// a minimum width per column and a hit test that gives the column too; a
// right click elsewhere goes to the dialog as its context menu.
//
//   afx::Header_t m_header{settingsKey, L"PlanColumns", 2};
//   afx::ListCtrl_t<std::wstring> m_list;
//   ...
//   m_header.AddColumn(0, 0, L"Slot", afx::LvcfmtRight, 40, 40);
//   m_header.AddColumn(1, 1, L"Flight plan", afx::LvcfmtLeft, afx::LvscwAutosizeUseHeader, 0);
//   m_list.Attach(*this, 8420, m_header, afx::LvsExFullRowSelect | afx::LvsExHeaderDragDrop);
//   const int row = m_list.InsertItem(0, L"1", path);
//   m_list.SetItemText(row, 1, name);
//
// The header must outlive the list's window. The list is a QTreeWidget.

#include "AFX_Header.h"
#include "AFX_InitControlMember.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class QTreeWidget;

namespace afx {

class DialogWindow_t;

namespace impl {
class ListCtrlFilter_t;
}

// Extended list styles.
enum : std::uint32_t {
    LvsExGridLines = 0x1,
    LvsExCheckBoxes = 0x4,
    LvsExHeaderDragDrop = 0x10,  // the user may reorder the columns
    LvsExFullRowSelect = 0x20,
};

class ListCtrlBase_t : public ControlMember_t {
public:
    ListCtrlBase_t() = default;
    ~ListCtrlBase_t() override;

    // Attaches the list to the dialog's control with that id (unless it is
    // attached already), sets the extended style (replacing all others) and
    // lays out the header's columns. No list control with that id:
    // win::Error_t with "Control ID: <id>" appended to its message.
    void Attach(QWidget* parent, std::uint32_t controlId, Header_t& header, std::uint32_t extendedStyle);
    void Attach(const DialogWindow_t& parent, std::uint32_t controlId, Header_t& header,
                std::uint32_t extendedStyle);

    QTreeWidget* GetList() const;
    Header_t* GetHeader() const { return m_header; }
    // Whether a right click on the header offers the column chooser.
    void SetColumnMenu(bool on) { m_columnMenu = on; }
    bool HasColumnMenu() const { return m_columnMenu; }

    // Columns, by index.
    void InsertColumn(std::uint32_t index, std::int32_t format, std::int32_t width, const std::wstring& title);
    std::uint32_t GetColumnCount() const;
    // 0 for a hidden column.
    std::int32_t GetColumnWidth(std::uint32_t index) const;
    // Pixels, 0 to hide, or an autosize code.
    void SetColumnWidth(std::uint32_t index, std::int32_t width);
    // The width that shows the column's title whole.
    std::int32_t GetTitleWidth(std::uint32_t index) const;
    // The column's place in the display order.
    std::int32_t GetColumnPosition(std::uint32_t index) const;
    void SetDisplayOrder(const std::vector<std::uint32_t>& order);
    void HideColumn(std::uint32_t index);
    // To its content, but never narrower than its title.
    void AutoSizeColumn(std::uint32_t index);
    // A hidden column comes back autosized.
    void ShowColumn(std::uint32_t index);
    // The row under a point of the list's client area, -1 for none, and the
    // column there (as the columns are shown, whatever their order).
    int HitTestEx(int x, int y, std::int32_t& column) const;
    // The column chooser at a screen point over the header: true when it was
    // offered.
    bool ShowColumnMenu(int screenX, int screenY);
    // What choosing command c of the column chooser does: shows column c - 1
    // when it is hidden, hides it otherwise.
    void ChooseColumn(std::uint32_t command);

    // Rows. Each row carries a key of the caller's.
    int InsertRow(int index, const std::wstring& text, std::uint64_t key);
    void SetItemText(int row, std::uint32_t column, const std::wstring& text);
    std::wstring GetItemText(int row, std::uint32_t column) const;
    std::uint64_t GetRowKey(int row) const;
    int GetItemCount() const;
    void DeleteRow(int row);
    void DeleteAllRows();

protected:
    // The list's window is about to go, or took or lost the focus.
    virtual void OnDestroyHook() {}
    virtual void OnKillFocusHook() {}
    virtual void OnSetFocusHook() {}

    bool OnAttach(QWidget* window) override;
    void OnDetach() override;

private:
    friend class impl::ListCtrlFilter_t;

    // Takes the list's widths and order into the header.
    void KeepLayout();
    void OnSectionResized(int logicalIndex, int newSize);
    void OnContextMenu(QWidget* clicked, int screenX, int screenY);

    QTreeWidget* m_list = nullptr;
    Header_t* m_header = nullptr;
    impl::ListCtrlFilter_t* m_filter = nullptr;
    bool m_columnMenu = false;
    bool m_laidOut = false;
    bool m_resizing = false;
};

// A list that keeps one value of type T per row.
template <typename T>
class ListCtrl_t : public ListCtrlBase_t {
public:
    int InsertItem(int index, const std::wstring& text, T value) {
        const std::uint64_t key = m_nextKey++;
        m_values.emplace(key, std::move(value));
        return InsertRow(index, text, key);
    }
    T& GetItemValue(int row) { return m_values.at(GetRowKey(row)); }
    const T& GetItemValue(int row) const { return m_values.at(GetRowKey(row)); }
    void DeleteItem(int row) {
        m_values.erase(GetRowKey(row));
        DeleteRow(row);
    }
    void DeleteAllItems() {
        m_values.clear();
        DeleteAllRows();
    }

protected:
    // The row values go before the rows.
    void OnDestroyHook() override {
        m_values.clear();
        DeleteAllRows();
    }

private:
    std::map<std::uint64_t, T> m_values;
    std::uint64_t m_nextKey = 1;
};

}  // namespace afx
