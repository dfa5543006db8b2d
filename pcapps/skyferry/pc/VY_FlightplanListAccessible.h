#pragma once
// The flight plan list as assistive technology sees it: a table of its rows'
// cells under the column headers, read and selected as Qt's own item views
// are, where each cell of the slot column also has the action that opens the
// slot chooser over it, and the open chooser is the list's last child.

#include <QObject>

class QTreeWidget;
class QWidget;

namespace vy {

// What the list's accessible interface asks of the list's owner: a QObject
// child of the list (it goes with the list), found by the interface.
class FlightplanListActions_t : public QObject {
public:
    FlightplanListActions_t(QTreeWidget* list, int slotColumn);

    int GetSlotColumn() const { return m_slotColumn; }
    // Makes the row current and opens the slot chooser over its slot cell.
    virtual void OpenSlotChooserAt(int row) = 0;
    // The open chooser, null when none is open.
    virtual QWidget* GetOpenSlotChooser() const = 0;

private:
    int m_slotColumn;
};

// The index of a cell among the list's accessible children (the column
// headers come first), as Qt's item views number them in their events.
int AccessibleCellIndex(const QTreeWidget* list, int row, int column);

}  // namespace vy
