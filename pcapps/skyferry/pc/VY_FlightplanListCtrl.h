#pragma once
// The flight plan list of the Select Input File page: one row per chosen
// file, holding the file's full path, with three columns - the file name, its
// size and its card slot (1 to 19, or empty). A name too long for its column
// gives up its middle, not its end (names that differ only at their end stay
// apart), and shows whole under the mouse. A click on the slot of the
// focused row, or F2, Space or Alt+Down on the list, or the slot cell's
// accessible action, opens the slot chooser (vy::InPlaceList_t) over the
// row's slot cell; the slots other rows hold are marked in it, and a pick of
// one is refused without a message: the cell's status says why as long as
// that row holds the slot, and the refusal is announced to assistive
// technology - the cell takes the focus, read with its status, once the list
// has it (VY_FlightplanListAccessible.h).
//
// The header keeps the columns' layout under the key "Header" below the
// page's key, so widths the user drags survive to the next run.
//
// A slot is always read from the text of its cell: converted to narrow text
// in the user's ANSI code page and read as a decimal number; an empty or
// non-numeric text reads as 0, no slot.

#include "AFX_Header.h"
#include "AFX_ListCtrl.h"
#include "VY_CardPlans.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFont;
class QObject;

namespace afx {
class DialogWindow_t;
}

namespace vy {

class InPlaceList_t;

inline constexpr std::uint32_t IdcFlightPlanList = 2060;

class FlightplanListCtrlHeader_t : public afx::Header_t {
public:
    enum : std::uint32_t { ColumnFile = 0, ColumnSize = 1, ColumnSlot = 2, ColumnCount = 3 };

    // The sub-key "Header" of the page's key, with the three columns' titles
    // (texts 2069 to 2071) and default layouts: widths of 200, 75 and 75
    // pixels of the classic dialog font, grown with the font in use, each at
    // least as wide as its title.
    explicit FlightplanListCtrlHeader_t(const win::RegKey_t& pageKey);

    // The widths kept from a run with another font grow or shrink with the
    // font the list now has, so that a name fits as it did; the font is
    // kept beside the widths (the value "Font width": the pixels of the
    // Latin letters in it) for the next run.
    void FitToFont(const QFont& font);
};

class FlightplanListCtrl_t : public afx::ListCtrl_t<std::wstring> {
public:
    FlightplanListCtrl_t();
    ~FlightplanListCtrl_t() override;

    // Attaches the dialog's list 2060 with full-row select and header drag
    // and drop; the list's own handlers run under the dialog's guard.
    void Attach(afx::DialogWindow_t& dialog, FlightplanListCtrlHeader_t& header);

    // Appends a row for the file: the path as its value, its name with
    // extension, its size when it can be found (else empty) and no slot.
    int AddFile(const std::wstring& path);
    // The row holding that file (the same path, or another path to the same
    // file), or none.
    std::optional<int> FindPath(const std::wstring& path) const;
    // The row holding a file of a name the card takes for that one (with
    // extension; PlanNamesClash), or none.
    std::optional<int> FindFileName(const std::wstring& fileName) const;
    const std::wstring& GetPath(int row) const { return GetItemValue(row); }

    // 0 for none.
    int GetSlot(int row) const;
    // The first row without a slot gets the lowest slot no row holds
    // (LowestFreeSlot); one row per call, and none when all are taken.
    void GiveLowestFreeSlot();
    std::vector<int> GetSelectedRows() const;

    // The list's click at a point of its client area (after its own click
    // handling): on the slot cell of the focused row it opens the chooser,
    // on the slot cell of another row it only selects and focuses that row.
    void OnSlotClick(int x, int y);
    // Opens the chooser over the row's cell with the choices "1" to "19" and
    // the row's slot selected; nothing opens when the column is hidden or
    // narrower than 10 pixels.
    void OpenSlotChooser(int row, std::uint32_t column);
    // The chooser's report: without a text nothing changes; a slot that a row
    // (the edited one included) holds is refused, another row's with the
    // row's slot status saying so.
    void EndSlotEdit(int row, int column, const std::optional<std::wstring>& text);
    // The open chooser, null when none is open.
    InPlaceList_t* GetSlotChooser() const;
    // An open chooser ends with its current choice (EndSlotEdit), before
    // anything reads the slots.
    void CommitSlotEdit();

private:
    class Hooks_t;

    // What a slot cell's status tells of: the slot refused, held by the row
    // of that file.
    struct Refusal_t {
        int slot = 0;
        std::wstring holder;
    };

    std::vector<int> GetSlots() const;
    // The status of the row's slot cell, with its cause; none.
    void SetSlotStatus(int row, const std::wstring& status, const Refusal_t& cause);
    void ClearSlotStatus(int row) { SetSlotStatus(row, std::wstring(), Refusal_t()); }
    // A status lasts as long as its cause: once the row it names no longer
    // holds the slot (removed, or moved to another), it goes.
    void ForgetStaleStatuses();
    // Runs a handler of the list under its dialog's guard.
    void Guarded(const std::function<void()>& handler);

    QPointer<QObject> m_hooks;
    QPointer<InPlaceList_t> m_chooser;
    afx::DialogWindow_t* m_dialog = nullptr;
    bool m_settingStatus = false;
};

// The slot that a cell's text stands for.
int ReadSlot(const std::wstring& text);

}  // namespace vy
