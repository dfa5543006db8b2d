#include "VY_InPlaceList.h"

#include "AFX_GetDlgItem.h"
#include "WIN_Utilities.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <map>

namespace vy {

namespace {

// The chooser's name: the title of the slot column.
constexpr std::uint32_t IdsChooserName = 2071;

// One choice of the chooser as assistive technology sees it: an item read
// with its note, picked by its press action.
class ChoiceAccessible_t : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChoiceAccessible_t(InPlaceList_t* chooser, int index) : m_chooser(chooser), m_index(index) {}

    bool isValid() const override { return m_chooser != nullptr && m_index < m_chooser->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_chooser != nullptr ? m_chooser->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_chooser.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) {
            return QString();
        }
        const QVariant note = m_chooser->itemData(m_index, Qt::AccessibleTextRole);
        return note.isValid() ? note.toString() : m_chooser->itemText(m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    // The choices show in the chooser's place while its drop-down is shut.
    QRect rect() const override {
        return isValid() ? QRect(m_chooser->mapToGlobal(QPoint(0, 0)), m_chooser->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && m_chooser->currentIndex() == m_index;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() && m_chooser->isEnabled() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid() && m_chooser->isEnabled()) {
            m_chooser->Pick(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return QStringList(); }

private:
    QPointer<InPlaceList_t> m_chooser;
    int m_index;
};

// The chooser as assistive technology sees it: a drop-down named by the
// column's title, its value the current choice, its choices its children.
// (Qt's own names a drop-down by its value, and hides its choices in a list
// that exists only while the drop-down is open.)
class ChooserAccessible_t : public QAccessibleWidget {
public:
    explicit ChooserAccessible_t(InPlaceList_t* chooser) : QAccessibleWidget(chooser, QAccessible::ComboBox) {}
    ~ChooserAccessible_t() override {
        for (const auto& [index, id] : m_choices) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? Chooser()->currentText() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Chooser()->view()->isVisible();
        return state;
    }
    int childCount() const override { return Chooser()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        const auto found = m_choices.find(index);
        if (found != m_choices.end()) {
            return QAccessible::accessibleInterface(found->second);
        }
        QAccessibleInterface* choice = new ChoiceAccessible_t(Chooser(), index);
        m_choices.emplace(index, QAccessible::registerAccessibleInterface(choice));
        return choice;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_choices) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Chooser()->isEnabled()) {
            names.prepend(showMenuAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
        } else if (Chooser()->isEnabled()) {
            // Posted: the caller (a screen reader) must not wait for it.
            QMetaObject::invokeMethod(Chooser(), [chooser = QPointer<InPlaceList_t>(Chooser())] {
                if (chooser != nullptr) {
                    chooser->showPopup();
                }
            }, Qt::QueuedConnection);
        }
    }

private:
    InPlaceList_t* Chooser() const { return static_cast<InPlaceList_t*>(widget()); }

    mutable std::map<int, QAccessible::Id> m_choices;
};

QAccessibleInterface* ChooserAccessible(const QString&, QObject* object) {
    auto* chooser = dynamic_cast<InPlaceList_t*>(object);
    return chooser != nullptr ? new ChooserAccessible_t(chooser) : nullptr;
}

}  // namespace

InPlaceList_t::InPlaceList_t(QWidget* list, int row, int column, const std::vector<std::wstring>& choices,
                             int selected, EndEdit_t endEdit)
    : QComboBox(list), m_row(row), m_column(column), m_endEdit(std::move(endEdit)) {
    static const bool s_accessible = [] {
        QAccessible::installFactory(&ChooserAccessible);
        return true;
    }();
    (void)s_accessible;
    afx::SetControlId(this, IdcInPlaceList);
    setAccessibleName(QString::fromStdWString(win::ResourceString_t(IdsChooserName, __FILE__, __LINE__).GetText()));
    // Enter is the chooser's, not the wizard's default button's.
    setProperty("vyOwnsReturn", true);
    setFont(list->font());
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

void InPlaceList_t::Pick(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    setCurrentIndex(index);
    Commit();
}

void InPlaceList_t::SetChoiceNote(int index, const std::wstring& note) {
    const QString text = itemText(index) + QStringLiteral(", ") + QString::fromStdWString(note);
    setItemData(index, text, Qt::AccessibleTextRole);
    setItemData(index, text, Qt::ToolTipRole);
    setItemData(index, palette().brush(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
}

void InPlaceList_t::GiveFocusToList() {
    if (QWidget* list = parentWidget()) {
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
