/*
 * Adds layout on resize, a remembered placement and embedding to the plain template window of
 * DialogWindow_t. OnInitDialog registers the new window as the resizable one, and from then on
 * OnSize passes new client sizes to the layout. A placement travels from the stored value through
 * RestoredPlacement to MoveWindow, and back to the store through SavePlacement. RestorePlacement
 * has to run first, because SavePlacement does nothing until it has. An embedded dialog takes the
 * place of a placeholder control, and its parent may be resized to hold it.
 */
#include "AFX_Dialog.h"

#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"

#include <QDialog>
#include <QWidget>

namespace afx {

NoRegDialog_t::NoRegDialog_t(std::uint32_t templateId, QWidget* parent) : DialogWindow_t(templateId, parent) {}

// Both resets come before the base call, because that call builds the window, runs OnInitDialog
// and returns only after the dialog has ended.
int NoRegDialog_t::DoModal() {
    m_minTrackSize.Reset();
    ClearControls();
    return DialogWindow_t::DoModal();
}

// The size the window has at the moment of the call becomes its minimum, so call it before
// anything enlarges the window.
void NoRegDialog_t::SetMinTrackSize() {
    QWidget* window = GetWindow();
    GLO_ASSERT(window != nullptr);
    const win::Rect_t rect = GetWindowRect(window);
    m_minTrackSize = Size_t{rect.Width(), rect.Height()};
    window->setMinimumSize(rect.Width(), rect.Height());
}

bool NoRegDialog_t::OnInitDialog() {
    const bool result = DialogWindow_t::OnInitDialog();
    QWidget* window = GetWindow();
    SetResizableWindow(window);
    if (IsResizable()) {
        if (const QWidget* owner = GetParentWindow()) {
            window->setWindowIcon(owner->window()->windowIcon());
        }
    }
    return result;
}

void NoRegDialog_t::OnSize(std::int32_t width, std::int32_t height) {
    DialogWindow_t::OnSize(width, height);
    // Lays out only while the registered window is the dialog's current one; a size that arrives
    // before OnInitDialog has registered it reaches just the base handler.
    if (GetResizableWindow() != nullptr && GetResizableWindow() == GetWindow()) {
        Resize(width, height);
    }
}

Dialog_t::Dialog_t(std::uint32_t templateId, const win::RegKey_t& parentKey, const std::wstring& subKeyName,
                   QWidget* parent)
    : NoRegDialog_t(templateId, parent) {
    try {
        m_key.emplace(parentKey, subKeyName);
        try {
            m_position = std::make_unique<win::RegValue_t<win::Rect_t>>(*m_key, L"Position");
        } catch (const win::RegException_t&) {
            // A value of another type or size must not keep the dialog from
            // opening: it is replaced by an empty rectangle, which restoring
            // ignores.
            m_position = std::make_unique<win::RegValue_t<win::Rect_t>>(*m_key, L"Position", win::Rect_t{});
        }
    } catch (const win::RegException_t&) {
        // The settings cannot be written (the failure went to the trace):
        // the dialog keeps no placement.
        m_position.reset();
        // The value was built from the key, so it is dropped first and the key after it.
        m_key.reset();
    }
}

Dialog_t::~Dialog_t() = default;

void Dialog_t::RestorePlacement() {
    QWidget* window = GetWindow();
    GLO_ASSERT(window != nullptr);
    const win::Rect_t current = GetWindowRect(window);
    const glo::Optional_t<win::Rect_t> placement =
        RestoredPlacement(m_position ? m_position->GetCache() : glo::Optional_t<win::Rect_t>(),
                          GetVirtualScreenRect(), GetMinTrackSize(), IsResizable(), current);
    if (placement.IsSet()) {
        MoveWindow(window, placement.Get(), true);
    } else {
        StorePosition(current);
    }
    // From here on SavePlacement may write; earlier it would replace the stored placement with the
    // centred start position.
    m_placementKnown = true;
}

void Dialog_t::SavePlacement() {
    if (m_placementKnown && GetWindow() != nullptr) {
        StorePosition(GetWindowRect(GetWindow()));
    }
}

void Dialog_t::StorePosition(const win::Rect_t& rect) {
    if (!m_position) {
        return;
    }
    try {
        m_position->Set(rect);
    } catch (const win::RegException_t&) {
        // Not kept this time (the failure went to the trace); the dialog
        // goes on where it is.
    }
}

EmbeddedDialog_t::EmbeddedDialog_t(std::uint32_t templateId) : NoRegDialog_t(templateId, nullptr) {}

void EmbeddedDialog_t::Create(std::uint32_t templateId, std::uint32_t placeholderId, QWidget* parent) {
    GLO_ASSERT(templateId == GetTemplateId());
    ClearControls();
    CreateChild(parent);
    QWidget* placeholder = GetDlgItem(parent, placeholderId);
    // Hiding the placeholder leaves its geometry as it was, which EmbedPlacement needs below.
    placeholder->hide();

    QWidget* dialog = GetWindow();
    const win::Rect_t own = GetChildRect(dialog);
    const win::Rect_t parentWindow = GetWindowRect(parent);
    const Embedding_t embedding = EmbedPlacement(GetChildRect(placeholder), Size_t{own.Width(), own.Height()},
                                                 Size_t{parentWindow.Width(), parentWindow.Height()});
    if (embedding.parentSize.IsSet()) {
        const win::Rect_t at = GetChildRect(parent);
        MoveWindow(parent,
                   win::Rect_t{at.left, at.top, at.left + embedding.parentSize.Get().width,
                               at.top + embedding.parentSize.Get().height},
                   false);
    }
    MoveWindow(dialog, embedding.dialog, false);
    dialog->stackUnder(placeholder);
}

}  // namespace afx
