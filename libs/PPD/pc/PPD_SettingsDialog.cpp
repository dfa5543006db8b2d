/*
 * Shows storage locations as rows of name and size and leads the selected row back to its
 * location. OnInitDialog sets up the columns, Fill makes the rows from the stored pointers, and
 * Clear empties the list again. Each row carries its index into the locations; GetSelection
 * returns that index, and DeviceLocationPane_t uses it to copy the entry from its own list. The
 * pointers must stay valid for as long as Fill may be called.
 */
#include "PPD_SettingsDialog.h"

#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "PPD_Utilities.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

namespace ppd {

namespace {

constexpr std::uint32_t LocationColumnText = 8210;  // "Available Locations"
constexpr std::uint32_t FreeSpaceText = 8211;
constexpr std::uint32_t UsedSpaceText = 8213;
constexpr int LocationColumnWidth = 120;
constexpr int SpaceColumnWidth = 80;

QTreeWidget* List(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    auto* list = qobject_cast<QTreeWidget*>(afx::GetDlgItem(window, SettingsDialog_t::LocationList));
    GLO_ASSERT(list != nullptr);
    return list;
}

QString Text(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

}  // namespace

std::wstring SizeText(const LocationIntf_t& location, bool showFree) {
    if (!showFree) {
        return FormatByteCount(location.GetUsedSpace());
    }
    // The old data at the location goes, so its room counts too.
    const glo::Optional_t<std::uint64_t> free = location.GetFreeSpace();
    // With 3145728 bytes free and 2097152 used the sum is 5242880, shown as 5.00 MB. Unknown free
    // space gives an empty text rather than the used space alone, which would mislead.
    return free.IsSet() ? FormatByteCount(free.Get() + location.GetUsedSpace()) : std::wstring();
}

SettingsDialog_t::SettingsDialog_t(QWidget* parent, std::vector<const LocationIntf_t*> locations, bool showFree,
                                   const std::wstring& preselected)
    : afx::NoRegDialog_t(TemplateId, nullptr), m_locations(std::move(locations)), m_showFree(showFree),
      m_preselected(preselected) {
    // The window is created in the constructor's body, when the members are set and a virtual call
    // to OnInitDialog reaches this class's override, which reads m_showFree.
    CreateChild(parent);
    afx::SetControlId(GetWindow(), TemplateId);
}

bool SettingsDialog_t::OnInitDialog() {
    QTreeWidget* list = List(GetWindow());
    list->setColumnCount(2);
    list->setHeaderLabels({Text(LocationColumnText), Text(m_showFree ? FreeSpaceText : UsedSpaceText)});
    list->header()->resizeSection(0, LocationColumnWidth);
    list->header()->resizeSection(1, SpaceColumnWidth);
    list->header()->setDefaultAlignment(Qt::AlignCenter);
    list->header()->setSectionsClickable(false);
    // Rows must keep the order of m_locations, because Fill selects a row by its location index.
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    return afx::NoRegDialog_t::OnInitDialog();
}

void SettingsDialog_t::Fill() {
    QTreeWidget* list = List(GetWindow());
    list->clear();
    if (m_locations.empty()) {
        list->setEnabled(false);
        return;
    }
    int preselected = -1;
    for (std::size_t i = 0; i < m_locations.size(); ++i) {
        const LocationIntf_t& location = *m_locations[i];
        auto* item = new QTreeWidgetItem(list, {QString::fromStdWString(location.GetName()),
                                                QString::fromStdWString(SizeText(location, m_showFree))});
        // GetSelection reads this index back, which keeps locations of the same name apart.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(i));
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setTextAlignment(1, Qt::AlignCenter);
        if (location.GetName() == m_preselected) {
            preselected = static_cast<int>(i);
        }
    }
    // An index given through Preselect wins over the name match. One beyond the list is ignored,
    // such as 5 with three locations, and the name match stands.
    if (m_preselectedIndex.IsSet() && m_preselectedIndex.Get() < m_locations.size()) {
        preselected = static_cast<int>(m_preselectedIndex.Get());
    }
    // Without any match the -1 becomes 0, the first row; the list is not empty here.
    preselected = std::max(preselected, 0);
    list->setEnabled(true);
    list->setCurrentItem(list->topLevelItem(preselected));
}

void SettingsDialog_t::Clear() {
    QTreeWidget* list = List(GetWindow());
    list->clear();
    list->setEnabled(false);
}

// Qt also reports a widget as disabled while its parent is, so false does not prove that the list
// has no rows.
bool SettingsDialog_t::IsEnabled() const { return List(GetWindow())->isEnabled(); }

glo::Optional_t<std::size_t> SettingsDialog_t::GetSelection() const {
    const QTreeWidget* list = List(GetWindow());
    if (list->topLevelItemCount() == 0) {
        return glo::Optional_t<std::size_t>();
    }
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        // Rows without a selection count as the first location being chosen, so callers get
        // nothing only from an empty list.
        return glo::Optional_t<std::size_t>(std::size_t{0});
    }
    return glo::Optional_t<std::size_t>(static_cast<std::size_t>(selected.front()->data(0, Qt::UserRole).toULongLong()));
}

// m_list is declared before m_pane and so is built first, which matters because the pane keeps
// pointers to its elements. Reading the locations again would leave those pointers dangling.
DeviceLocationPane_t::DeviceLocationPane_t(QWidget* parent, Device_t& device, bool showFree,
                                           const std::wstring& preselected, std::uint8_t kind,
                                           tui::MessageBoxIntf_t* messageBox)
    : m_list(device, showFree, kind, messageBox), m_pane(parent, m_list.GetLocations(), showFree, preselected) {}

// Gives nothing until the pane has been filled, and again after Clear, even when m_list holds
// locations.
glo::Optional_t<TrovaStorageLocation_t> DeviceLocationPane_t::GetSelectedLocation() const {
    if (m_list.GetLocations().empty()) {
        return glo::Optional_t<TrovaStorageLocation_t>();
    }
    const glo::Optional_t<std::size_t> index = m_pane.GetSelection();
    if (!index.IsSet() || index.Get() >= m_list.GetLocations().size()) {
        return glo::Optional_t<TrovaStorageLocation_t>();
    }
    return glo::Optional_t<TrovaStorageLocation_t>(m_list.GetLocations()[index.Get()]);
}

}  // namespace ppd
