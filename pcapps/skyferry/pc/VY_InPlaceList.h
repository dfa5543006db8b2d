#pragma once
// The slot chooser: a drop-down list laid over one cell of the flight plan
// list. It offers its choice texts, starts at the given index (-1: none) and
// takes the focus. Enter and Escape are its own (Escape cancels); either, and
// the closing of its drop-down (after the pick made in it), gives the focus
// back to the list. When it
// loses the focus it reports the end of the edit once - the row, the column
// and its text, or no text when cancelled - and then goes.
//
// Assistive technology reads it by its name (the column's title) as a
// drop-down whose choices are its children, each read with its note (a slot
// another plan holds says so) and picked by its press action.

#include <QComboBox>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vy {

// The control id of the chooser.
inline constexpr std::uint32_t IdcInPlaceList = 2020;

class InPlaceList_t : public QComboBox {
public:
    using EndEdit_t = std::function<void(int row, int column, const std::optional<std::wstring>& text)>;

    // A child of the list, which lists it among its accessible children.
    InPlaceList_t(QWidget* list, int row, int column, const std::vector<std::wstring>& choices, int selected,
                  EndEdit_t endEdit);
    ~InPlaceList_t() override;

    int GetRow() const { return m_row; }
    int GetColumn() const { return m_column; }
    bool IsCancelled() const { return m_cancelled; }

    void showPopup() override;
    // Ends the edit with the current choice now, as losing the focus would:
    // a wizard button pressed by its Alt letter leaves the focus here, and
    // must find the choice in the list.
    void Commit();
    // Takes the choice and ends the edit with it, as a pick in the drop-down
    // and Enter would.
    void Pick(int index);
    // A note on a choice (a slot that is taken): read with it by assistive
    // technology, shown under the mouse, and the choice greyed.
    void SetChoiceNote(int index, const std::wstring& note);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void GiveFocusToList();
    void EndEdit();

    int m_row;
    int m_column;
    bool m_cancelled = false;
    bool m_ended = false;
    bool m_popupOpen = false;
    EndEdit_t m_endEdit;
};

}  // namespace vy
