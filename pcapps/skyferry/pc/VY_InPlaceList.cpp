#include "VY_InPlaceList.h"

#include "AFX_GetDlgItem.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QAbstractItemView>

namespace vy {

InPlaceList_t::InPlaceList_t(QWidget* viewport, int row, int column, const std::vector<std::wstring>& choices,
                             int selected, EndEdit_t endEdit)
    : QComboBox(viewport), m_row(row), m_column(column), m_endEdit(std::move(endEdit)) {
    afx::SetControlId(this, IdcInPlaceList);
    // Enter is the chooser's, not the wizard's default button's.
    setProperty("vyOwnsReturn", true);
    setFont(viewport->parentWidget()->font());
    for (const std::wstring& choice : choices) {
        addItem(QString::fromStdWString(choice));
    }
    setCurrentIndex(selected);
    // The drop-down closing, however it closes, gives the focus back.
    view()->window()->installEventFilter(this);
    show();
    setFocus(Qt::OtherFocusReason);
}

InPlaceList_t::~InPlaceList_t() {
    // Going with the list: nothing is reported any more.
    m_ended = true;
}

void InPlaceList_t::showPopup() {
    m_popupOpen = true;
    QComboBox::showPopup();
}

bool InPlaceList_t::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == view()->window() && m_popupOpen) {
        m_popupOpen = false;
        // The drop-down hides before the item picked in it becomes the
        // current one: the focus goes back, and the edit ends with the pick,
        // once that is done.
        QMetaObject::invokeMethod(this, [this] { GiveFocusToList(); }, Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}

void InPlaceList_t::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        m_cancelled = true;
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Kept from the dialog, which would take them for its own buttons.
        event->accept();
        GiveFocusToList();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

void InPlaceList_t::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // Its own drop-down takes the focus while it is open: that does not end
    // the edit.
    if (!m_popupOpen && event->reason() != Qt::PopupFocusReason) {
        EndEdit();
    }
}

void InPlaceList_t::Commit() {
    GiveFocusToList();
    // Without the window active no focus event comes.
    EndEdit();
}

void InPlaceList_t::GiveFocusToList() {
    if (QWidget* list = parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr) {
        list->setFocus(Qt::OtherFocusReason);
    }
}

void InPlaceList_t::EndEdit() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    deleteLater();
    const std::optional<std::wstring> text =
        m_cancelled ? std::nullopt : std::optional<std::wstring>(currentText().toStdWString());
    if (m_endEdit) {
        m_endEdit(m_row, m_column, text);
    }
}

}  // namespace vy
