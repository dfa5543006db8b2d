// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_PalmLocationPane.h"

#include "AFX_GetDlgItem.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QListWidget>

namespace dvx {

namespace {

constexpr std::uint32_t InternalStorageText = 8116;  // "Internal Storage"

// Asserts that the list exists, so the callers use the result without a null check. The window
// must have been created first.
QListWidget* List(const QWidget* window) {
    auto* list = qobject_cast<QListWidget*>(afx::GetDlgItem(window, PalmLocationPane_t::LocationList));
    GLO_ASSERT(list != nullptr);
    return list;
}

}  // namespace

PalmLocationPane_t::PalmLocationPane_t(std::vector<std::wstring> locations, std::wstring stored)
    : afx::NoRegDialog_t(TemplateId, nullptr), m_locations(std::move(locations)), m_stored(std::move(stored)) {}

// A second call returns the existing window and ignores its parent argument.
QWidget* PalmLocationPane_t::Create(QWidget* parent) {
    if (GetWindow() == nullptr) {
        CreateChild(parent);
    }
    return GetWindow();
}

bool PalmLocationPane_t::OnInitDialog() {
    const bool result = afx::NoRegDialog_t::OnInitDialog();
    QListWidget* list = List(GetWindow());
    // Keeps the order of insertion: the internal storage stays in row 0, and location number i,
    // counted from 0, is in row i + 1.
    list->setSortingEnabled(false);
    list->addItem(QString::fromStdWString(
        win::ResourceString_t(InternalStorageText, __FILE__, __LINE__).GetText()));
    for (const std::wstring& location : m_locations) {
        list->addItem(QString::fromStdWString(location));
    }
    // The list box's exact search: whole text, letter case ignored.
    const QList<QListWidgetItem*> matches =
        list->findItems(QString::fromStdWString(m_stored), Qt::MatchFixedString);
    // With locations "Card A" and "Card B", a stored "card b" selects row 2. Without a match row 0
    // is taken, which exists even when the user has no locations; among equal names the first
    // wins.
    list->setCurrentRow(matches.isEmpty() ? 0 : list->row(matches.front()));
    return result;
}

// Also gives nothing while the window has not been created. For row 0 the result is the displayed
// resource text, not a special marker.
std::optional<std::wstring> PalmLocationPane_t::GetSelection() const {
    if (GetWindow() == nullptr) {
        return std::nullopt;
    }
    const QListWidgetItem* item = List(GetWindow())->currentItem();
    if (item == nullptr) {
        return std::nullopt;
    }
    return item->text().toStdWString();
}

}  // namespace dvx
