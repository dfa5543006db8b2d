#include "VY_FlightplanListCtrl.h"

#include "AFX_DialogWindow.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "VY_CardImageInput.h"
#include "VY_DialogUnits.h"
#include "VY_FlightplanListAccessible.h"
#include "VY_InPlaceList.h"
#include "VY_PlanNames.h"
#include "WIN_ConstRegValue.h"
#include "WIN_Encoding.h"
#include "WIN_File.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace vy {

// What the list does beyond a plain list: the slot click after the list's
// own click handling, the keys that open the slot chooser for the current
// row (F2, Space and Alt+Down, as a cell's editor or a drop-down list opens),
// the focus taken back when the user scrolls, which ends an open chooser,
// and the slot cells' accessible action, which opens it too.
class FlightplanListCtrl_t::Hooks_t : public FlightplanListActions_t {
public:
    Hooks_t(QTreeWidget* list, FlightplanListCtrl_t& control)
        : FlightplanListActions_t(list, FlightplanListCtrlHeader_t::ColumnSlot),
          m_list(list),
          m_viewport(list->viewport()),
          m_control(control) {
        m_viewport->installEventFilter(this);
        m_list->installEventFilter(this);
        for (QScrollBar* bar : {list->horizontalScrollBar(), list->verticalScrollBar()}) {
            QObject::connect(bar, &QScrollBar::actionTriggered, this, [list] {
                if (!list->hasFocus()) {
                    list->setFocus(Qt::OtherFocusReason);
                }
            });
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the type is looked at first: the viewport's last events come
        // while the list is being destroyed.
        if (event->type() == QEvent::KeyPress && watched == m_list) {
            return OnKey(*static_cast<QKeyEvent*>(event));
        }
        if (event->type() == QEvent::FocusIn && watched == m_list && m_announced.isValid()) {
            PostAnnouncement();
        }
        if (event->type() != QEvent::MouseButtonPress || m_dispatching || watched != m_viewport ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return false;
        }
        // The list's usual click handling (selection and focus) comes first.
        m_dispatching = true;
        QCoreApplication::sendEvent(watched, event);
        m_dispatching = false;
        const QPoint at =
            m_viewport->mapTo(m_list, static_cast<QMouseEvent*>(event)->position().toPoint());
        m_control.Guarded([&] { m_control.OnSlotClick(at.x(), at.y()); });
        return true;
    }

    void OpenSlotChooserAt(int row) override {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (item == nullptr) {
            return;
        }
        // As a click on the cell does: the row current and selected first.
        m_list->setCurrentItem(item);
        m_control.Guarded([&] { m_control.OpenSlotChooser(row, FlightplanListCtrlHeader_t::ColumnSlot); });
    }
    QWidget* GetOpenSlotChooser() const override { return m_control.GetSlotChooser(); }

    // A refusal is told where a screen reader hears it: by the focus on the
    // refused slot's cell, read with its status, once the list has the
    // focus. (Qt's bridge on Linux drops an alert, and the focus the list
    // takes back from the chooser is told as the list's own, after whatever
    // was told meanwhile: the cell's focus is told after that, from the
    // loop.) A refusal the user has not heard yet gives way to the next.
    void AnnounceRefusal(int row, int column) {
        m_announced = QPersistentModelIndex(m_list->model()->index(row, column));
        PostAnnouncement();
    }

private:
    void PostAnnouncement() {
        QMetaObject::invokeMethod(this, [this] { Announce(); }, Qt::QueuedConnection);
    }
    void Announce() {
        // Still refused (its status not gone with its cause), and heard now.
        if (!m_announced.isValid() || m_announced.data(Qt::AccessibleDescriptionRole).toString().isEmpty()) {
            m_announced = QPersistentModelIndex();
            return;
        }
        if (!m_list->hasFocus()) {
            return;
        }
        const QModelIndex cell = m_announced;
        m_announced = QPersistentModelIndex();
        m_list->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        QAccessibleEvent focus(m_list, QAccessible::Focus);
        focus.setChild(AccessibleCellIndex(m_list, cell.row(), cell.column()));
        QAccessible::updateAccessibility(&focus);
    }

    bool OnKey(const QKeyEvent& key) {
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        const bool opens = (key.key() == Qt::Key_F2 && modifiers == Qt::NoModifier) ||
                           (key.key() == Qt::Key_Space && modifiers == Qt::NoModifier) ||
                           (key.key() == Qt::Key_Down && modifiers == Qt::AltModifier);
        if (!opens) {
            return false;
        }
        if (QTreeWidgetItem* current = m_list->currentItem()) {
            const int row = m_list->indexOfTopLevelItem(current);
            m_control.Guarded([&] { m_control.OpenSlotChooser(row, FlightplanListCtrlHeader_t::ColumnSlot); });
        }
        return true;
    }

    QTreeWidget* m_list;
    QWidget* m_viewport;
    FlightplanListCtrl_t& m_control;
    bool m_dispatching = false;
    // The refused slot's cell whose refusal is still to be heard.
    QPersistentModelIndex m_announced;
};

namespace {

// What assistive technologies call the list, which has no label of its own.
constexpr std::uint32_t IdsListName = 2085;
// The note on a slot another row holds, and the status of a slot cell whose
// pick was refused.
constexpr std::uint32_t IdsSlotHeldBy = 2088;
constexpr std::uint32_t IdsSlotRefused = 2089;

// Beside a slot cell's status, its cause: the slot refused, and the file of
// the row that holds it.
constexpr int RefusedSlotRole = Qt::UserRole + 1;
constexpr int HolderRole = Qt::UserRole + 2;

// A column's width before the user drags it. The widths of the design are
// pixels of the classic dialog font; the list itself grows with the font
// in use (its dialog units), so the columns grow with it, and none starts
// narrower than its title.
std::int32_t DefaultColumnWidth(int classicPixels, const std::wstring& title) {
    const int scaled =
        static_cast<int>(std::lround(classicPixels * DialogUnits_t(QApplication::font()).PictureScaleX()));
    const QFontMetrics metrics(QApplication::font("QHeaderView"));
    const int margins = 2 * QApplication::style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
    return std::max(scaled, metrics.horizontalAdvance(QString::fromStdWString(title)) + margins);
}

}  // namespace

FlightplanListCtrlHeader_t::FlightplanListCtrlHeader_t(const win::RegKey_t& pageKey)
    : afx::Header_t(pageKey, L"Header", ColumnCount) {
    const auto title = [](std::uint32_t number) { return win::ResourceString_t(number, __FILE__, __LINE__).GetText(); };
    const std::wstring file = title(2069);
    const std::wstring size = title(2070);
    const std::wstring slot = title(2071);
    AddColumn(ColumnFile, 0, file, afx::LvcfmtLeft, DefaultColumnWidth(200, file), 0);
    AddColumn(ColumnSize, 1, size, afx::LvcfmtLeft, DefaultColumnWidth(75, size), 0);
    AddColumn(ColumnSlot, 2, slot, afx::LvcfmtLeft, DefaultColumnWidth(75, slot), 0);
}

void FlightplanListCtrlHeader_t::FitToFont(const QFont& font) {
    const std::int32_t now =
        QFontMetrics(font).horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // None yet (or not a number): the widths stay as they are.
    win::RegValue_t<std::int32_t> kept(GetKey(), L"Font width", glo::Optional_t<std::int32_t>(0));
    if (kept.GetValue() > 0 && kept.GetValue() != now && now > 0) {
        std::vector<std::int32_t> widths;
        std::vector<std::int32_t> positions;
        for (std::uint32_t column = 0; column < GetColumnCount(); ++column) {
            const std::int64_t width = GetWidth(column);
            // Hidden columns (0) and the autosize codes stay as they are.
            widths.push_back(width > 0 ? static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                             (width * now + kept.GetValue() / 2) / kept.GetValue(), 1, 0x7FFF))
                                       : static_cast<std::int32_t>(width));
            positions.push_back(GetPosition(column));
        }
        KeepLayout(widths, positions);
    }
    kept.Set(now);
}

int ReadSlot(const std::wstring& text) {
    const std::string narrow = glo::WideToNarrow(text, win::UserAnsiCodePage());
    // As atoi reads it, without its undefined overflow.
    const long value = std::strtol(narrow.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

FlightplanListCtrl_t::FlightplanListCtrl_t() = default;

FlightplanListCtrl_t::~FlightplanListCtrl_t() {
    // The list's window may outlive this member (it goes with the page's).
    delete m_chooser.data();
    delete m_hooks.data();
}

void FlightplanListCtrl_t::Attach(afx::DialogWindow_t& dialog, FlightplanListCtrlHeader_t& header) {
    m_dialog = &dialog;
    // The list's own font, a style sheet's included; a list that is missing
    // is the attaching's to report.
    if (QWidget* control = dialog.GetWindow() != nullptr
                               ? dialog.GetWindow()->findChild<QWidget*>(QString::number(IdcFlightPlanList),
                                                                        Qt::FindDirectChildrenOnly)
                               : nullptr) {
        control->ensurePolished();
        header.FitToFont(control->font());
    }
    afx::ListCtrl_t<std::wstring>::Attach(dialog, IdcFlightPlanList, header,
                                          afx::LvsExFullRowSelect | afx::LvsExHeaderDragDrop);
    QTreeWidget* list = GetList();
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setAccessibleName(
        QString::fromStdWString(win::ResourceString_t(IdsListName, __FILE__, __LINE__).GetText()));
    if (m_hooks == nullptr) {
        m_hooks = new Hooks_t(list, *this);  // owned by the list
        // A status goes with its cause: the row holding the slot removed or
        // moved to another slot.
        const auto check = [this] { Guarded([this] { ForgetStaleStatuses(); }); };
        QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, m_hooks, check);
        QObject::connect(list->model(), &QAbstractItemModel::dataChanged, m_hooks, check);
    }
}

void FlightplanListCtrl_t::Guarded(const std::function<void()>& handler) {
    if (m_dialog != nullptr) {
        m_dialog->Guarded(handler);
    } else {
        handler();
    }
}

int FlightplanListCtrl_t::AddFile(const std::wstring& path) {
    const int row = InsertItem(GetItemCount(), FileNameOf(path), path);
    GetList()->topLevelItem(row)->setToolTip(FlightplanListCtrlHeader_t::ColumnFile,
                                             QString::fromStdWString(FileNameOf(path)));
    const win::FoundFile_t found(path);
    SetItemText(row, FlightplanListCtrlHeader_t::ColumnSize, found.IsFound() ? win::FormatByteSize(found.GetSize()) : L"");
    SetItemText(row, FlightplanListCtrlHeader_t::ColumnSlot, L"");
    return row;
}

std::optional<int> FlightplanListCtrl_t::FindPath(const std::wstring& path) const {
    // The same file, by whatever path: on a file system that tells names
    // apart by their case, "Trip/plan.fpl" and "trip/plan.fpl" are two files
    // (the second then clashes by its name), where it does not, one.
    struct stat wanted {};
    const bool found = ::stat(win::HostPath(path).c_str(), &wanted) == 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        struct stat listed {};
        if (GetPath(row) == path || (found && ::stat(win::HostPath(GetPath(row)).c_str(), &listed) == 0 &&
                                     listed.st_dev == wanted.st_dev && listed.st_ino == wanted.st_ino)) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<int> FlightplanListCtrl_t::FindFileName(const std::wstring& fileName) const {
    // The card's rule alone: names that a collator of the user's language
    // takes for one (kana twins, full- and half-width forms) are two files
    // on the card.
    for (int row = 0; row < GetItemCount(); ++row) {
        if (PlanNamesClash(FileNameOf(GetPath(row)), fileName)) {
            return row;
        }
    }
    return std::nullopt;
}

int FlightplanListCtrl_t::GetSlot(int row) const { return ReadSlot(GetItemText(row, FlightplanListCtrlHeader_t::ColumnSlot)); }

std::vector<int> FlightplanListCtrl_t::GetSlots() const {
    std::vector<int> taken;
    for (int row = 0; row < GetItemCount(); ++row) {
        taken.push_back(GetSlot(row));
    }
    return taken;
}

void FlightplanListCtrl_t::GiveLowestFreeSlot() {
    const std::vector<int> taken = GetSlots();
    const auto row = std::find(taken.begin(), taken.end(), 0);
    if (row == taken.end()) {
        return;
    }
    if (const std::optional<int> slot = LowestFreeSlot(taken)) {
        SetItemText(static_cast<int>(row - taken.begin()), FlightplanListCtrlHeader_t::ColumnSlot,
                    std::to_wstring(*slot));
    }
}

std::vector<int> FlightplanListCtrl_t::GetSelectedRows() const {
    std::vector<int> rows;
    const QTreeWidget* list = GetList();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->isSelected()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void FlightplanListCtrl_t::OnSlotClick(int x, int y) {
    std::int32_t column = -1;
    const int row = HitTestEx(x, y, column);
    if (row < 0 || column != FlightplanListCtrlHeader_t::ColumnSlot) {
        return;
    }
    QTreeWidget* list = GetList();
    if (list->currentItem() != list->topLevelItem(row)) {
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return;
    }
    OpenSlotChooser(row, FlightplanListCtrlHeader_t::ColumnSlot);
}

void FlightplanListCtrl_t::OpenSlotChooser(int row, std::uint32_t column) {
    QTreeWidget* list = GetList();
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item == nullptr) {
        return;
    }
    list->scrollToItem(item, QAbstractItemView::EnsureVisible);
    const QHeaderView* header = list->header();
    const int section = static_cast<int>(column);
    if (section >= header->count() || header->isSectionHidden(section) || header->sectionSize(section) < 10) {
        return;
    }
    // The columns shown before it, in the order the user arranged them.
    const int offset = header->sectionPosition(section);
    const int width = header->sectionSize(section);
    const QRect client = list->viewport()->rect();
    // The chooser lies on the list, over its viewport.
    const QPoint viewport = list->viewport()->geometry().topLeft();
    int rowLeft = -header->offset();
    if (rowLeft + offset < 0 || rowLeft + offset > client.right()) {
        QScrollBar* bar = list->horizontalScrollBar();
        bar->setValue(bar->value() + rowLeft + offset);
        rowLeft = -header->offset();
    }
    const QRect rowRect = list->visualItemRect(item);
    const int left = rowLeft + offset + 4;
    const int right = std::min(left + width - 3, client.right());

    std::vector<std::wstring> choices;
    for (int slot = 1; slot <= MaxSlot; ++slot) {
        choices.push_back(std::to_wstring(slot));
    }
    delete m_chooser.data();
    m_chooser = new InPlaceList_t(list, row, section, choices, GetSlot(row) - 1,  // owned by the list
                                  [this](int editedRow, int editedColumn, const std::optional<std::wstring>& text) {
                                      Guarded([&] { EndSlotEdit(editedRow, editedColumn, text); });
                                  });
    // The slots other rows hold are marked (picked, they are refused).
    for (int other = 0; other < GetItemCount(); ++other) {
        if (const int slot = GetSlot(other); other != row && slot >= 1 && slot <= MaxSlot) {
            m_chooser->SetChoiceNote(slot - 1, win::ResourceString_t(IdsSlotHeldBy, __FILE__, __LINE__)
                                                   .Format1(GetItemText(other, FlightplanListCtrlHeader_t::ColumnFile),
                                                            __FILE__, __LINE__));
        }
    }
    // The selection field is one row high; the drop-down shows five more.
    m_chooser->setGeometry(viewport.x() + left, viewport.y() + rowRect.top(), std::max(right - left, 1),
                           rowRect.height());
    m_chooser->setMaxVisibleItems(5);
    m_chooser->view()->setMinimumWidth(width);
}

void FlightplanListCtrl_t::EndSlotEdit(int row, int column, const std::optional<std::wstring>& text) {
    if (!text || !IsAttached() || row < 0 || row >= GetItemCount()) {
        return;
    }
    const std::vector<int> taken = GetSlots();
    const auto holder = std::find(taken.begin(), taken.end(), ReadSlot(*text));
    if (holder == taken.end()) {
        ClearSlotStatus(row);
        SetItemText(row, static_cast<std::uint32_t>(column), *text);
        return;
    }
    // Refused, as the rule is. No message shows; the cell's status says why
    // (assistive technology reads it, the mouse shows it), and the refusal is
    // announced, for a user who cannot see that the number stayed.
    const int other = static_cast<int>(holder - taken.begin());
    if (other == row) {
        ClearSlotStatus(row);
        return;
    }
    SetSlotStatus(row,
                  win::ResourceString_t(IdsSlotRefused, __FILE__, __LINE__)
                      .Format({*text, GetItemText(other, FlightplanListCtrlHeader_t::ColumnFile)}, __FILE__, __LINE__),
                  Refusal_t{*holder, GetPath(other)});
    static_cast<Hooks_t*>(m_hooks.data())->AnnounceRefusal(row, FlightplanListCtrlHeader_t::ColumnSlot);
}

void FlightplanListCtrl_t::SetSlotStatus(int row, const std::wstring& status, const Refusal_t& cause) {
    QTreeWidget* list = GetList();
    QTreeWidgetItem* item = list->topLevelItem(row);
    const int column = FlightplanListCtrlHeader_t::ColumnSlot;
    const QString text = QString::fromStdWString(status);
    if (item == nullptr || (text.isEmpty() && item->data(column, Qt::AccessibleDescriptionRole).toString().isEmpty())) {
        return;
    }
    {
        // The status and its cause are checked once both are set.
        const QScopedValueRollback<bool> setting(m_settingStatus, true);
        item->setData(column, RefusedSlotRole, cause.slot);
        item->setData(column, HolderRole, QString::fromStdWString(cause.holder));
        item->setData(column, Qt::AccessibleDescriptionRole, text);
        item->setToolTip(column, text);
    }
    if (!text.isEmpty()) {
        // The slot cell becomes the list's current one (the selection stays
        // as it is), where the refusal is heard (AnnounceRefusal).
        list->selectionModel()->setCurrentIndex(list->model()->index(row, column), QItemSelectionModel::NoUpdate);
    }
    QAccessibleEvent said(list, QAccessible::DescriptionChanged);
    said.setChild(AccessibleCellIndex(list, row, column));
    QAccessible::updateAccessibility(&said);
}

void FlightplanListCtrl_t::ForgetStaleStatuses() {
    if (m_settingStatus) {
        return;
    }
    const int column = FlightplanListCtrlHeader_t::ColumnSlot;
    const QTreeWidget* list = GetList();
    for (int row = 0; row < GetItemCount(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(row);
        if (item->data(column, Qt::AccessibleDescriptionRole).toString().isEmpty()) {
            continue;
        }
        const int slot = item->data(column, RefusedSlotRole).toInt();
        const std::wstring holder = item->data(column, HolderRole).toString().toStdWString();
        bool held = false;
        for (int other = 0; other < GetItemCount() && !held; ++other) {
            held = other != row && GetPath(other) == holder && GetSlot(other) == slot;
        }
        if (!held) {
            ClearSlotStatus(row);
        }
    }
}

InPlaceList_t* FlightplanListCtrl_t::GetSlotChooser() const { return m_chooser.data(); }

void FlightplanListCtrl_t::CommitSlotEdit() {
    if (InPlaceList_t* chooser = m_chooser.data()) {
        chooser->Commit();
    }
}

}  // namespace vy
