// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_SerialRatePane.h"

#include "AFX_GetDlgItem.h"

#include <QComboBox>
#include <QDialog>

namespace dvx {

namespace {

// Index 0 is the fallback in OnInitDialog, so reordering this list changes the default rate.
const wchar_t* const Rates[] = {L"115200", L"57600", L"38400", L"19200", L"9600"};

// Needs a built window: callers check for one first, or run while it is being initialised.
QComboBox* List(const QWidget* window) {
    auto* list = qobject_cast<QComboBox*>(afx::GetDlgItem(window, SerialRatePane_t::RateList));
    GLO_ASSERT(list != nullptr);
    return list;
}

}  // namespace

SerialRatePane_t::SerialRatePane_t(std::wstring stored)
    : afx::NoRegDialog_t(TemplateId, nullptr), m_stored(std::move(stored)) {}

QWidget* SerialRatePane_t::Create(QWidget* parent) {
    // A second call returns the window already built and ignores its parent argument.
    if (GetWindow() == nullptr) {
        CreateChild(parent);
    }
    return GetWindow();
}

bool SerialRatePane_t::OnInitDialog() {
    const bool result = afx::NoRegDialog_t::OnInitDialog();
    QComboBox* list = List(GetWindow());
    for (const wchar_t* rate : Rates) {
        list->addItem(QString::fromWCharArray(rate));
    }
    // findText gives -1 when nothing matches. A stored "19200" selects index 2; an empty or
    // unknown text selects index 0, "115200".
    const int found = list->findText(QString::fromStdWString(m_stored), Qt::MatchFixedString);
    list->setCurrentIndex(found < 0 ? 0 : found);
    return result;
}

std::optional<std::wstring> SerialRatePane_t::GetSelection() const {
    // Before Create there is no list to ask, and List would assert.
    if (GetWindow() == nullptr) {
        return std::nullopt;
    }
    const QComboBox* list = List(GetWindow());
    if (list->currentIndex() < 0) {
        return std::nullopt;
    }
    return list->currentText().toStdWString();
}

}  // namespace dvx
