/*
 * Binds a ControlMember_t to the child widget that has a given control id, and lets either of them
 * be destroyed first. Attach hangs a MemberLink_t on the widget as the go-between. If the widget
 * goes first, the link's destructor reports it through Detached; if the member goes first, it
 * silences the link and deletes it.
 */
#include "AFX_InitControlMember.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "impl/AFX_MemberLink.h"

#include <QDialog>
#include <QWidget>

#include <string>

namespace afx {

namespace impl {

MemberLink_t::~MemberLink_t() {
    if (m_member != nullptr) {
        m_member->Detached();
    }
}

}  // namespace impl

namespace {

// Turns the exception for an id that is not found into null, while a failed assertion, such as one
// for a null parent, still reaches the caller.
QWidget* FindChild(const QWidget* parent, std::uint32_t id) {
    try {
        return GetDlgItem(parent, id);
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        return nullptr;
    }
}

}  // namespace

BadControlInitialization_t::BadControlInitialization_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

ControlMember_t::~ControlMember_t() {
    if (m_link != nullptr) {
        // Forget has to come before the delete, or the link's destructor would call Detached on a
        // member that is itself being destroyed.
        m_link->Forget();
        delete m_link;
    }
}

QWidget* ControlMember_t::GetWindow() const {
    GLO_ASSERT(m_window != nullptr);
    return m_window;
}

bool ControlMember_t::Attach(QWidget* window) {
    GLO_ASSERT(window != nullptr && m_window == nullptr);
    // OnAttach runs before m_window is set, so a refusal leaves the member unattached, and an
    // override has to use its argument because GetWindow would still assert.
    if (!OnAttach(window)) {
        return false;
    }
    m_window = window;
    m_link = new impl::MemberLink_t(window, this);  // owned by the window
    return true;
}

void ControlMember_t::Detached() {
    // The link is already being destroyed here, so its pointer is dropped and not deleted. Both
    // pointers are cleared before OnDetach, which therefore cannot call GetWindow.
    m_link = nullptr;
    m_window = nullptr;
    OnDetach();
}

void InitControlMember(QWidget* parent, std::uint32_t controlId, ControlMember_t& member) {
    GLO_ASSERT(!member.IsAttached());
    GLO_ASSERT(controlId != 0 && controlId != 0xFFFFFFFFu);
    QWidget* child = FindChild(parent, controlId);
    if (child == nullptr) {
        std::wstring message = L"Resource Id: " + std::to_wstring(controlId);
        const std::uint32_t parentId = GetControlId(parent);
        if (parentId != 0) {
            message += L"\nParent Id: " + std::to_wstring(parentId);
        }
        throw BadControlInitialization_t(__FILE__, __LINE__, message);
    }
    GLO_ASSERT(member.Attach(child));
}

void InitControlMember(const DialogWindow_t& parent, std::uint32_t controlId, ControlMember_t& member) {
    InitControlMember(static_cast<QWidget*>(parent.GetWindow()), controlId, member);
}

}  // namespace afx
