/*
 * Presents a tree widget to assistive technology as a table of headers and cells, with the slot
 * chooser as a last child while it is open. Constructing a FlightplanListActions_t on a list
 * installs a factory that answers for lists having such a child object. The list's interface then
 * makes header and cell interfaces when they are asked for and keeps their ids by child number.
 * Cells read the model and selection live, and send their actions back to the selection model or
 * to the FlightplanListActions_t. Child numbers shift with the row count, so kept cells are
 * checked before reuse.
 */
#include "VY_FlightplanListAccessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <map>

namespace vy {

namespace {

// The owner's actions of a list, null for any other list.
FlightplanListActions_t* ActionsOf(const QTreeWidget* list) {
    // The factory passes on the null of a failed cast, so null is an expected argument here.
    if (list == nullptr) {
        return nullptr;
    }
    // FlightplanListActions_t makes the list its QObject parent, so looking through the direct
    // children finds it without a separate registry.
    for (QObject* child : list->children()) {
        if (auto* actions = dynamic_cast<FlightplanListActions_t*>(child)) {
            return actions;
        }
    }
    return nullptr;
}

// Takes a rectangle in the widget's own coordinates to screen coordinates, as accessibility
// clients expect. A null rectangle is returned unmoved, so that something not shown gains no
// screen position.
QRect GlobalRect(const QWidget* widget, const QRect& rect) {
    return rect.isNull() ? QRect() : rect.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// What cells and headers share: they belong to a list, have no object of their
// own and no children.
class ListPart_t : public QAccessibleInterface {
public:
    explicit ListPart_t(QTreeWidget* list) : m_list(list) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list != nullptr ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // Turns null when the list is destroyed. A client may hold a part longer than the list lives,
    // and isValid() of headers and cells then answers false instead of reaching into a dead
    // widget.
    QPointer<QTreeWidget> m_list;
};

// A column's header.
class HeaderAccessible_t : public ListPart_t {
public:
    HeaderAccessible_t(QTreeWidget* list, int column) : ListPart_t(list), m_column(column) {}

    // The column count is read anew at each call, so a header whose column has been removed turns
    // invalid.
    bool isValid() const override { return m_list != nullptr && m_column < m_list->columnCount(); }
    QString text(QAccessible::Text kind) const override {
        return isValid() && kind == QAccessible::Name ? m_list->headerItem()->text(m_column) : QString();
    }
    QRect rect() const override {
        if (!isValid() || m_list->header()->isSectionHidden(m_column)) {
            return QRect();
        }
        const QHeaderView* header = m_list->header();
        // The section's viewport position takes horizontal scrolling into account, so the
        // rectangle follows the header as it is scrolled.
        return GlobalRect(header, QRect(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                                        header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid() || m_list->header()->isSectionHidden(m_column);
        return state;
    }

private:
    int m_column;
};

// A cell: read by its text (and its status, as its description), selected
// with its row by its toggle action; a slot cell opens the chooser by its
// show-menu action.
class CellAccessible_t : public ListPart_t, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    CellAccessible_t(QTreeWidget* list, const QModelIndex& index) : ListPart_t(list), m_index(index) {}

    // The persistent index turns invalid when its row is removed, which makes the cell invalid
    // with it.
    bool isValid() const override { return m_list != nullptr && m_index.isValid(); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return QString();
        }
        switch (kind) {
        case QAccessible::Name: {
            // A text the model gives for accessibility wins over the displayed one; the displayed
            // text serves when that role holds nothing.
            const QVariant name = m_index.data(Qt::AccessibleTextRole);
            return name.isValid() ? name.toString() : m_index.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description: return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default: return QString();
        }
    }
    QRect rect() const override {
        if (!isValid()) {
            return QRect();
        }
        return GlobalRect(m_list->viewport(), m_list->visualRect(m_index));
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // A cell counts as invisible when its rectangle does not meet the viewport, for instance
        // after scrolling. It stays selectable and focusable all the same.
        const QRect shown = GlobalRect(m_list->viewport(), m_list->viewport()->rect());
        state.invisible = !shown.intersects(rect());
        state.selectable = true;
        state.focusable = true;
        state.extSelectable = m_list->selectionMode() == QAbstractItemView::ExtendedSelection;
        state.selected = isSelected();
        // The current cell alone is not enough: the list itself must hold the keyboard focus, so a
        // cell is not reported as focused while the chooser has it.
        state.focused = m_list->hasFocus() && m_list->currentIndex() == m_index;
        return state;
    }
    // Each cast moves the pointer to the matching base. Returning a plain this as void* would hand
    // the caller the wrong part of an object with several bases.
    void* interface_cast(QAccessible::InterfaceType type) override {
        switch (type) {
        case QAccessible::TableCellInterface: return static_cast<QAccessibleTableCellInterface*>(this);
        case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
        default: return nullptr;
        }
    }

    bool isSelected() const override { return isValid() && m_list->selectionModel()->isSelected(m_index); }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* table = parent();
        // The table numbers its headers first, from 0, so the column number is also the child
        // number of its header.
        return table != nullptr ? QList<QAccessibleInterface*>{table->child(m_index.column())}
                                : QList<QAccessibleInterface*>();
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // The list of names also decides what doAction() accepts. A disabled list offers nothing; a
    // cell in the slot column offers the show-menu action ahead of the toggle.
    QStringList actionNames() const override {
        if (!isValid() || !m_list->isEnabled()) {
            return QStringList();
        }
        QStringList names{toggleAction()};
        if (const FlightplanListActions_t* actions = ActionsOf(m_list); actions != nullptr &&
                                                                       m_index.column() == actions->GetSlotColumn()) {
            names.prepend(showMenuAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        // The offer is checked again at the moment of the call, because the list may have been
        // disabled since the client read the names. It also ensures that the show-menu branch
        // below finds a non-null ActionsOf().
        if (!actionNames().contains(action)) {
            return;
        }
        if (action == showMenuAction()) {
            ActionsOf(m_list)->OpenSlotChooserAt(m_index.row());
            return;
        }
        // The rows are selected whole, as a click selects them.
        m_list->selectionModel()->select(m_index, (isSelected() ? QItemSelectionModel::Deselect
                                                                : QItemSelectionModel::Select) |
                                                      QItemSelectionModel::Rows);
    }
    QStringList keyBindingsForAction(const QString&) const override { return QStringList(); }

private:
    // Follows its item when rows are inserted or removed above it. The cell can therefore report
    // another row than the one it was made for, which ListAccessible_t::child() detects by
    // comparing row and column.
    QPersistentModelIndex m_index;
};

// The list: the headers, then the rows' cells row by row (the numbering of
// Qt's item views, whose events name the cells so), then the open chooser.
class ListAccessible_t : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible_t(QTreeWidget* list) : QAccessibleWidget(list, QAccessible::Tree) {}
    ~ListAccessible_t() override { Forget(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    // The header row adds one to the rows: 3 rows of 4 columns give (3 + 1) * 4 = 16 children,
    // numbered 0 to 15, and an open chooser is number 16, making 17.
    int childCount() const override { return (rowCount() + 1) * columnCount() + (Chooser() != nullptr ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int cells = (rowCount() + 1) * columnCount();
        // The number just past the cells is valid only while a chooser is open.
        if (index < 0 || index > cells || (index == cells && Chooser() == nullptr)) {
            return nullptr;
        }
        if (index == cells) {
            return QAccessible::queryAccessibleInterface(Chooser());
        }
        // Cannot be zero here: without columns there are no cells, and every index has already
        // been answered above, so the divisions below are sound.
        const int columns = columnCount();
        const auto found = m_children.find(index);
        if (found != m_children.end()) {
            // Kept as long as it is still that cell: rows that came or went
            // renumber the cells (modelChange, which Qt sends only while an
            // assistive technology listens).
            QAccessibleInterface* kept = QAccessible::accessibleInterface(found->second);
            // Headers have no cell interface, so for them validity alone decides whether the kept
            // one is used.
            const QAccessibleTableCellInterface* cell = kept != nullptr ? kept->tableCellInterface() : nullptr;
            if (kept != nullptr && kept->isValid() &&
                (cell == nullptr || (cell->rowIndex() == index / columns - 1 && cell->columnIndex() == index % columns))) {
                return kept;
            }
            // The outdated interface is deleted through Qt's registry before its entry goes, since
            // the id is the only hold this class has on it.
            QAccessible::deleteAccessibleInterface(found->second);
            m_children.erase(found);
        }
        // Undoes AccessibleCellIndex(): with 4 columns, child 9 is row 9 / 4 - 1 = 1 and column 9
        // % 4 = 1, while children 0 to 3 are headers.
        QAccessibleInterface* made =
            index < columns ? static_cast<QAccessibleInterface*>(new HeaderAccessible_t(List(), index))
                            : new CellAccessible_t(List(), List()->model()->index(index / columns - 1, index % columns));
        // Registration gives the interface to Qt, which keeps it until it is deleted by id; the
        // map holds just the id, and Forget() does the deleting.
        m_children.emplace(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // Finds headers and cells that child() has made and still keeps, by comparing interface
    // pointers. The chooser is not in the map, so it is recognised by its widget. Anything else
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        if (Chooser() != nullptr && child->object() == Chooser()) {
            return (rowCount() + 1) * columnCount();
        }
        for (const auto& [index, id] : m_children) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }
    // Takes screen coordinates. The chooser is tried first, so that where it covers cells the
    // answer is the chooser and not the cell beneath; then come the cells, then the header.
    QAccessibleInterface* childAt(int x, int y) const override {
        QWidget* chooser = Chooser();
        if (chooser != nullptr && GlobalRect(chooser, chooser->rect()).contains(x, y)) {
            return QAccessible::queryAccessibleInterface(chooser);
        }
        const QPoint inView = List()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = List()->indexAt(inView);
        if (index.isValid()) {
            return cellAt(index.row(), index.column());
        }
        const QHeaderView* header = List()->header();
        const QPoint inHeader = header->mapFromGlobal(QPoint(x, y));
        // The logical index is needed, not the position on screen, because header children are
        // numbered by model column.
        const int column = header->rect().contains(inHeader) ? header->logicalIndexAt(inHeader) : -1;
        return column >= 0 ? child(column) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // While the chooser has the focus the list itself does not, so this case must be answered
        // before the list's current cell is considered.
        if (QWidget* chooser = Chooser(); chooser != nullptr && chooser->hasFocus()) {
            return QAccessible::queryAccessibleInterface(chooser);
        }
        const QModelIndex current = List()->currentIndex();
        return List()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Goes through child(), so a cell reached by row and column is the same interface as the one
    // reached by number. Positions out of range give null.
    QAccessibleInterface* cellAt(int row, int column) const override {
        return row >= 0 && row < rowCount() && column >= 0 && column < columnCount()
                   ? child(AccessibleCellIndex(List(), row, column))
                   : nullptr;
    }
    // Selection is counted in whole rows: 2 selected rows of 4 columns are 8 cells.
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column) {
                cells.append(cellAt(row, column));
            }
        }
        return cells;
    }
    QString columnDescription(int column) const override { return List()->headerItem()->text(column); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return List()->model()->columnCount(); }
    int rowCount() const override { return List()->model()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        // Qt lists here the rows selected in all their columns, in no promised order; sorting
        // gives clients ascending row numbers.
        for (const QModelIndex& index : List()->selectionModel()->selectedRows()) {
            rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return List()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override { return Select(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return Select(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // Rows came or went: the children are numbered anew.
    void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

private:
    QTreeWidget* List() const { return static_cast<QTreeWidget*>(widget()); }
    QWidget* Chooser() const {
        const FlightplanListActions_t* actions = ActionsOf(List());
        return actions != nullptr ? actions->GetOpenSlotChooser() : nullptr;
    }
    bool Select(int row, QItemSelectionModel::SelectionFlag how) {
        if (row < 0 || row >= rowCount()) {
            return false;
        }
        // No clearing flag is passed, so other selected rows keep their state. Column 0 stands for
        // the row, which the Rows flag extends to its full width.
        List()->selectionModel()->select(List()->model()->index(row, 0), how | QItemSelectionModel::Rows);
        return true;
    }
    // Deletes the kept interfaces and empties the map, so that no id is deleted twice; child()
    // makes new ones on demand.
    void Forget() {
        for (const auto& [index, id] : m_children) {
            QAccessible::deleteAccessibleInterface(id);
        }
        m_children.clear();
    }

    // Child number to registered id, filled lazily. It is mutable because child() is const in Qt's
    // interface yet has to add and drop entries.
    mutable std::map<int, QAccessible::Id> m_children;
};

// Qt offers this factory objects of other kinds too. Null for anything but a list with its actions
// leaves the object to other factories.
QAccessibleInterface* ListAccessible(const QString&, QObject* object) {
    auto* list = qobject_cast<QTreeWidget*>(object);
    return ActionsOf(list) != nullptr ? new ListAccessible_t(list) : nullptr;
}

}  // namespace

FlightplanListActions_t::FlightplanListActions_t(QTreeWidget* list, int slotColumn)
    : QObject(list), m_slotColumn(slotColumn) {
    // The static's initializer runs once, with the first list. It has to come before the query
    // below, which can then already make the right kind for a list that had no interface yet.
    static const bool s_accessible = [] {
        QAccessible::installFactory(&ListAccessible);
        return true;
    }();
    (void)s_accessible;
    // An interface Qt made for the list before it had these actions goes, so
    // that the next one asked for is this kind.
    if (QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list)); id != 0 &&
        dynamic_cast<ListAccessible_t*>(QAccessible::accessibleInterface(id)) == nullptr) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

// Skips the header row, then counts cells row by row: row 1, column 1 of a list with 4 columns is
// (1 + 1) * 4 + 1 = 9. The arguments are not checked here; cellAt() checks them before calling.
int AccessibleCellIndex(const QTreeWidget* list, int row, int column) {
    return (row + 1) * list->model()->columnCount() + column;
}

}  // namespace vy
