/*
 * Runs a QTreeWidget as a list with columns in the manner of the Win32 list control. Attach finds
 * the widget, OnAttach adds an event filter and the header signals, and the Header_t then inserts
 * its columns. From there on, changed widths and orders pass through KeepLayout back to the
 * Header_t, with m_laidOut holding this off while the columns are being built. Throughout, a width
 * of 0 stands for a hidden column. A context menu event first tries the column menu and otherwise
 * goes on to the list's parent.
 */
#include "AFX_ListCtrl.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "impl/AFX_DialogWidget.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>

namespace afx {

namespace impl {

// The list's events that the control handles itself: the context menu over
// the list, its header and its rows, the focus, and the end of its window.
class ListCtrlFilter_t : public QObject {
public:
    // The list owns the filter as its QObject parent. The viewports are watched as well as the
    // list and its header, because in Qt's scroll areas the mouse acts on the viewport widget.
    ListCtrlFilter_t(QTreeWidget* list, ListCtrlBase_t& control) : QObject(list), m_list(list), m_control(&control) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        list->header()->installEventFilter(this);
        list->header()->viewport()->installEventFilter(this);
    }
    // From here on eventFilter lets every event through, so the control can be destroyed before
    // the list.
    void Forget() { m_control = nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_control == nullptr) {
            return false;
        }
        if (event->type() == QEvent::ContextMenu) {
            const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
            auto* clicked = qobject_cast<QWidget*>(watched);
            Guarded([&] { m_control->OnContextMenu(clicked, at.x(), at.y()); });
            // The event is consumed, so Qt does not also pass it up to the parents; OnContextMenu
            // posts one to the parent itself where that is wanted.
            return true;
        }
        // The events below count for the list alone. The same events of its header or viewports
        // are left to Qt.
        if (watched != m_list) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            Guarded([&] { m_control->OnSetFocusHook(); });
        } else if (event->type() == QEvent::FocusOut) {
            Guarded([&] { m_control->OnKillFocusHook(); });
        } else if (event->type() == WindowDestroyingEvent()) {
            Guarded([&] {
                // The layout is read before the hook runs, while the list still has its columns.
                m_control->KeepLayout();
                m_control->OnDestroyHook();
            });
        }
        return false;
    }

private:
    void Guarded(const std::function<void()>& handler) {
        // The handler runs through the dialog's own Guarded if the list's top-level window belongs
        // to a DialogWindow_t. Without one it runs bare, and an exception would leave through Qt's
        // event delivery.
        if (DialogWindow_t* dialog = DialogWindow_t::FromWindow(m_list->window())) {
            dialog->Guarded(handler);
        } else {
            handler();
        }
    }

    QTreeWidget* m_list;
    ListCtrlBase_t* m_control;
};

}  // namespace impl

namespace {

Qt::Alignment AlignmentOf(std::int32_t format) {
    // Only the two low bits choose the alignment, so further flags in the format do not disturb
    // it.
    switch (format & 3) {
    case LvcfmtRight: return Qt::AlignRight | Qt::AlignVCenter;
    case LvcfmtCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The width the rows' texts need in a column.
int ContentWidth(const QTreeWidget& list, int column) {
    // Starting at 1 keeps a list without rows from giving 0, the width of a hidden column.
    int width = 1;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        const QModelIndex index = list.model()->index(row, column);
        width = std::max(width, list.sizeHintForIndex(index).width());
    }
    return width;
}

// The key role is used on column 0 of each row, the format role on each column of the header item.
// Both lie above Qt::UserRole, clear of the roles Qt uses for texts and check marks.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kFormatRole = Qt::UserRole + 2;

}  // namespace

// The filter is deleted here only while the window lives. If the window went first, it took the
// filter with it and OnDetach has cleared the pointer.
ListCtrlBase_t::~ListCtrlBase_t() {
    if (m_filter != nullptr && IsAttached()) {
        m_filter->Forget();
        delete m_filter;
    }
}

bool ListCtrlBase_t::OnAttach(QWidget* window) {
    m_list = qobject_cast<QTreeWidget*>(window);
    if (m_list == nullptr) {
        return false;
    }
    m_filter = new impl::ListCtrlFilter_t(m_list, *this);
    QHeaderView* header = m_list->header();
    // Lets a column become as narrow as one pixel, where the style's own minimum would keep it
    // wider.
    header->setMinimumSectionSize(1);
    // The filter is the context object of both connections, so they end with it and the lambdas
    // cannot run on a destroyed control.
    QObject::connect(header, &QHeaderView::sectionResized, m_filter,
                     [this](int logical, int, int newSize) { OnSectionResized(logical, newSize); });
    QObject::connect(header, &QHeaderView::sectionMoved, m_filter, [this] { KeepLayout(); });
    return true;
}

void ListCtrlBase_t::OnDetach() {
    // Nothing is deleted, since the filter goes with the window. m_header is left set, so clearing
    // m_laidOut marks the layout as no longer valid.
    m_list = nullptr;
    m_filter = nullptr;
    m_laidOut = false;
}

QTreeWidget* ListCtrlBase_t::GetList() const {
    GLO_ASSERT(m_list != nullptr);
    return m_list;
}

// A control that is already attached skips the search and only takes the styles and the header. A
// missing id and a widget that is not a QTreeWidget end in the same invalid window handle error,
// while a failed assertion passes through unchanged.
void ListCtrlBase_t::Attach(QWidget* parent, std::uint32_t controlId, Header_t& header, std::uint32_t extendedStyle) {
    if (!IsAttached()) {
        QWidget* control = nullptr;
        try {
            control = GetDlgItem(parent, controlId);
        } catch (const glo::Assert_t&) {
            throw;
        } catch (const glo::Exception_t&) {
        }
        if (control == nullptr || !ControlMember_t::Attach(control)) {
            win::Error_t failure(__FILE__, __LINE__, win::ErrorInvalidWindowHandle);
            failure.AppendMessage(L"Control ID: " + std::to_wstring(controlId));
            throw failure;
        }
    }
    QTreeWidget* list = GetList();
    list->setSelectionBehavior((extendedStyle & LvsExFullRowSelect) != 0 ? QAbstractItemView::SelectRows
                                                                         : QAbstractItemView::SelectItems);
    list->header()->setSectionsMovable((extendedStyle & LvsExHeaderDragDrop) != 0);
    // These two are kept as dynamic properties of the widget. InsertRow reads the check box one
    // for each new row, so it has to be set before rows are added.
    list->setProperty("afxGridLines", (extendedStyle & LvsExGridLines) != 0);
    list->setProperty("afxCheckBoxes", (extendedStyle & LvsExCheckBoxes) != 0);
    // Inserting columns resizes sections and so calls OnSectionResized. With m_laidOut false,
    // these half-built widths do not reach the header's kept layout.
    m_laidOut = false;
    header.InsertColumns(*this);
    m_header = &header;
    m_laidOut = true;
}

void ListCtrlBase_t::Attach(const DialogWindow_t& parent, std::uint32_t controlId, Header_t& header,
                            std::uint32_t extendedStyle) {
    Attach(static_cast<QWidget*>(parent.GetWindow()), controlId, header, extendedStyle);
}

void ListCtrlBase_t::InsertColumn(std::uint32_t index, std::int32_t format, std::int32_t width,
                                  const std::wstring& title) {
    QTreeWidget* list = GetList();
    const int count = list->columnCount();
    // An index equal to the count is allowed and appends the column.
    GLO_ASSERT(static_cast<int>(index) <= count);
    list->setColumnCount(count + 1);
    QTreeWidgetItem* titles = list->headerItem();
    // Columns after the new one move one place on.
    for (int i = count; i > static_cast<int>(index); --i) {
        // Working from the end down copies each column before it is overwritten: with 3 columns
        // and a new one at 1, column 2 goes to 3 and then column 1 to 2.
        titles->setText(i, titles->text(i - 1));
        titles->setData(i, kFormatRole, titles->data(i - 1, kFormatRole));
        titles->setTextAlignment(i, Qt::Alignment(titles->textAlignment(i - 1)));
        list->header()->resizeSection(i, list->header()->sectionSize(i - 1));
    }
    titles->setText(static_cast<int>(index), QString::fromStdWString(title));
    titles->setData(static_cast<int>(index), kFormatRole, format);
    titles->setTextAlignment(static_cast<int>(index), AlignmentOf(format));
    SetColumnWidth(index, width);
}

std::uint32_t ListCtrlBase_t::GetColumnCount() const { return static_cast<std::uint32_t>(GetList()->columnCount()); }

// Hidden gives 0, the same value that hides a column in SetColumnWidth, so widths can be read and
// set again.
std::int32_t ListCtrlBase_t::GetColumnWidth(std::uint32_t index) const {
    const QHeaderView* header = GetList()->header();
    return header->isSectionHidden(static_cast<int>(index)) ? 0 : header->sectionSize(static_cast<int>(index));
}

// The width is a size in pixels, 0 to hide the column, or one of the two autosize values, which
// are resolved here. Only 0 is checked against the header's minimum at this point. With a minimum
// of 40, a width of 0 becomes 40 at once, while 20 is set first and then raised to 40 by
// OnSectionResized if the list is laid out.
void ListCtrlBase_t::SetColumnWidth(std::uint32_t index, std::int32_t width) {
    QTreeWidget* list = GetList();
    QHeaderView* header = list->header();
    const int column = static_cast<int>(index);
    GLO_ASSERT(column < list->columnCount());
    // The header may be absent or know fewer columns than the list, and then no minimum holds.
    const std::int32_t minimum =
        m_header != nullptr && index < m_header->GetColumnCount() ? m_header->GetMinWidth(index) : 0;
    if (width == 0 && minimum > 0) {
        width = minimum;  // such a column cannot be hidden
    }
    if (width == 0) {
        header->hideSection(column);
        return;
    }
    // Shown before it is resized, because resizing a hidden section only changes the size it will
    // have when shown again.
    header->showSection(column);
    if (width == LvscwAutosize) {
        width = ContentWidth(*list, column);
    } else if (width == LvscwAutosizeUseHeader) {
        width = GetTitleWidth(index);
    }
    header->resizeSection(column, std::max(width, 1));
}

std::int32_t ListCtrlBase_t::GetTitleWidth(std::uint32_t index) const {
    return std::max(GetList()->header()->sectionSizeHint(static_cast<int>(index)), 1);
}

std::int32_t ListCtrlBase_t::GetColumnPosition(std::uint32_t index) const {
    return GetList()->header()->visualIndex(static_cast<int>(index));
}

// Entry n names the logical column for place n. The places are filled from the left, and the
// current place is looked up each time because earlier moves shift the others. For {2, 0, 1} on
// untouched columns, the first move already gives 2, 0, 1 and the other two change nothing. A
// column named twice would be moved out of its first place again.
void ListCtrlBase_t::SetDisplayOrder(const std::vector<std::uint32_t>& order) {
    QHeaderView* header = GetList()->header();
    for (std::size_t place = 0; place < order.size(); ++place) {
        header->moveSection(header->visualIndex(static_cast<int>(order[place])), static_cast<int>(place));
    }
}

// A column with a minimum width ends at that minimum instead of hidden.
void ListCtrlBase_t::HideColumn(std::uint32_t index) { SetColumnWidth(index, 0); }

void ListCtrlBase_t::AutoSizeColumn(std::uint32_t index) {
    if (GetItemCount() > 0) {
        SetColumnWidth(index, LvscwAutosize);
        // The width is read back because SetColumnWidth has turned the autosize value into pixels.
        // The wider of content and title wins: content 80 and title 55 first give 80, then 55, and
        // 80 is set again. A list without rows goes by the title alone.
        const std::int32_t content = GetColumnWidth(index);
        SetColumnWidth(index, LvscwAutosizeUseHeader);
        if (GetColumnWidth(index) < content) {
            SetColumnWidth(index, content);
        }
    } else {
        SetColumnWidth(index, LvscwAutosizeUseHeader);
    }
}

void ListCtrlBase_t::ShowColumn(std::uint32_t index) {
    // A column that is visible keeps the width the user gave it.
    if (GetColumnWidth(index) == 0) {
        AutoSizeColumn(index);
    }
}

// Takes a point in the list's own coordinates and returns the row, or -1 outside the viewport or
// where there is no row. With -1 the column argument is left untouched, so callers have to test
// the result first.
int ListCtrlBase_t::HitTestEx(int x, int y, std::int32_t& column) const {
    QTreeWidget* list = GetList();
    const QPoint inViewport = list->viewport()->mapFrom(list, QPoint(x, y));
    if (!list->viewport()->rect().contains(inViewport)) {
        return -1;
    }
    const QModelIndex index = list->indexAt(inViewport);
    if (!index.isValid()) {
        return -1;
    }
    // The column under the point as the columns are shown, whatever their
    // order.
    const int logical = list->header()->logicalIndexAt(inViewport.x());
    column = logical < 0 ? 0 : logical;
    return index.row();
}

// Returns false when the point is not over a header section or the menu is not to be offered,
// which tells OnContextMenu to pass the click on. Once the menu has been shown the result is true,
// even if the user chose nothing.
bool ListCtrlBase_t::ShowColumnMenu(int screenX, int screenY) {
    if (m_header == nullptr || !m_columnMenu) {
        return false;
    }
    QTreeWidget* list = GetList();
    QHeaderView* header = list->header();
    const QPoint at(screenX, screenY);
    const QWidget* under = QApplication::widgetAt(at);
    if (under == nullptr || (under != header && under != header->viewport())) {
        return false;
    }
    const int item = header->logicalIndexAt(header->mapFromGlobal(at));
    if (item < 0 || item >= header->count()) {
        return false;
    }
    // Hidden columns go in with width 0, so the header can tell them from the visible ones when it
    // builds the entries.
    std::vector<std::int32_t> widths;
    for (std::uint32_t i = 0; i < GetColumnCount(); ++i) {
        widths.push_back(GetColumnWidth(i));
    }
    QMenu menu(list);
    for (const ColumnMenuEntry_t& entry : m_header->GetColumnMenu(widths)) {
        QAction* action = menu.addAction(QString::fromStdWString(entry.title));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setEnabled(!entry.greyed);
        action->setData(entry.command);
    }
    // A menu closed without a choice gives null, and the columns stay as they are.
    if (const QAction* chosen = menu.exec(at)) {
        ChooseColumn(chosen->data().toUInt());
    }
    return true;
}

void ListCtrlBase_t::ChooseColumn(std::uint32_t command) {
    // Commands are the column index plus 1, so command 3 toggles column 2 and 0 is not valid.
    GLO_ASSERT(command >= 1 && command <= GetColumnCount());
    const std::uint32_t column = command - 1;
    if (GetColumnWidth(column) != 0) {
        HideColumn(column);
    } else {
        ShowColumn(column);
    }
}

void ListCtrlBase_t::OnContextMenu(QWidget* /*clicked*/, int screenX, int screenY) {
    if (ShowColumnMenu(screenX, screenY)) {
        return;
    }
    // Posted on to the list's parent, which offers its own menu; a dialog
    // learns from the point that the list was clicked.
    QWidget* parent = GetList()->parentWidget();
    if (parent != nullptr) {
        const QPoint at(screenX, screenY);
        // Posting delays the parent's menu until this handler has returned, and Qt owns and
        // deletes the event. It carries the point both in the parent's coordinates and on the
        // screen.
        QCoreApplication::postEvent(parent,
                                    new QContextMenuEvent(QContextMenuEvent::Mouse, parent->mapFromGlobal(at), at));
    }
}

void ListCtrlBase_t::OnSectionResized(int logicalIndex, int newSize) {
    // m_resizing stops the signals that the correction below raises itself. With a minimum of 40,
    // a drag to 25 is set back to 40, the nested call returns here, and the outer call then keeps
    // the layout once with 40.
    if (m_resizing || m_header == nullptr || !m_laidOut) {
        return;
    }
    const std::int32_t minimum = m_header->GetMinWidth(static_cast<std::uint32_t>(logicalIndex));
    QHeaderView* header = GetList()->header();
    if (minimum > 0 && newSize < minimum) {
        // A column with a minimum width cannot be made narrower, nor hidden.
        m_resizing = true;
        header->showSection(logicalIndex);
        header->resizeSection(logicalIndex, minimum);
        m_resizing = false;
    }
    KeepLayout();
}

void ListCtrlBase_t::KeepLayout() {
    // A layout is handed over only when the list and the header agree on the number of columns, as
    // both vectors are indexed by logical column.
    if (m_header == nullptr || !m_laidOut || !IsAttached() || GetColumnCount() != m_header->GetColumnCount()) {
        return;
    }
    std::vector<std::int32_t> widths;
    std::vector<std::int32_t> positions;
    for (std::uint32_t i = 0; i < GetColumnCount(); ++i) {
        widths.push_back(GetColumnWidth(i));
        positions.push_back(GetColumnPosition(i));
    }
    m_header->KeepLayout(widths, positions);
}

int ListCtrlBase_t::InsertRow(int index, const std::wstring& text, std::uint64_t key) {
    QTreeWidget* list = GetList();
    // An index out of range is pulled to the nearest end: with 5 rows, 99 appends at 5 and -3
    // inserts at 0. Callers should use the returned row, not the index they passed.
    const int row = std::clamp(index, 0, list->topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < list->columnCount(); ++column) {
        // The alignment comes from the format that InsertColumn stored on the header item, so the
        // columns have to be in place before the rows.
        item->setTextAlignment(column, AlignmentOf(list->headerItem()->data(column, kFormatRole).toInt()));
    }
    item->setText(0, QString::fromStdWString(text));
    item->setData(0, kKeyRole, QVariant::fromValue<qulonglong>(key));
    if (list->property("afxCheckBoxes").toBool()) {
        // Qt draws a check box only for an item that has a check state, so setting one, even
        // unchecked, is what makes the box appear.
        item->setCheckState(0, Qt::Unchecked);
    }
    // The list owns the item from here on.
    list->insertTopLevelItem(row, item);
    return row;
}

void ListCtrlBase_t::SetItemText(int row, std::uint32_t column, const std::wstring& text) {
    QTreeWidgetItem* item = GetList()->topLevelItem(row);
    GLO_ASSERT(item != nullptr && static_cast<int>(column) < GetList()->columnCount());
    item->setText(static_cast<int>(column), QString::fromStdWString(text));
}

std::wstring ListCtrlBase_t::GetItemText(int row, std::uint32_t column) const {
    const QTreeWidgetItem* item = GetList()->topLevelItem(row);
    GLO_ASSERT(item != nullptr);
    return item->text(static_cast<int>(column)).toStdWString();
}

// The key is stored with the row itself, so it still identifies the row after insertions or
// deletions have changed its index.
std::uint64_t ListCtrlBase_t::GetRowKey(int row) const {
    const QTreeWidgetItem* item = GetList()->topLevelItem(row);
    GLO_ASSERT(item != nullptr);
    return item->data(0, kKeyRole).toULongLong();
}

int ListCtrlBase_t::GetItemCount() const { return GetList()->topLevelItemCount(); }

void ListCtrlBase_t::DeleteRow(int row) {
    // Taking the item out hands its ownership to the caller, hence the delete. A row out of range
    // gives null and fails the assertion. The rows below move up by one, so several rows are best
    // deleted from the last to the first.
    QTreeWidgetItem* item = GetList()->takeTopLevelItem(row);
    GLO_ASSERT(item != nullptr);
    delete item;
}

void ListCtrlBase_t::DeleteAllRows() {
    // Without a window this does nothing, where the other row functions assert. Clearing removes
    // the rows but keeps the columns and their titles.
    if (IsAttached()) {
        GetList()->clear();
    }
}

}  // namespace afx
