#pragma once
// Resizable dialogs: controls registered with afx::ResizableWndBase_t follow
// the window when it is resized.
//
//   afx::NoRegDialog_t     a resizable dialog that keeps nothing;
//   afx::Dialog_t          the same, its window rectangle kept in the registry
//                          as the 16-byte binary value "Position" under a key
//                          of the owner's choosing;
//   afx::EmbeddedDialog_t  a child dialog shown in place of a placeholder
//                          control of another window (a wizard page's pane).
//
// A derived dialog registers its controls in its initialisation, after the
// base's:
//
//   bool MyDialog_t::OnInitDialog() {
//       afx::Dialog_t::OnInitDialog();
//       AddControl(8417, afx::ResizeStretch, afx::ResizeStretch);
//       AddControl(1, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
//       RestorePlacement();
//       return true;
//   }

#include "AFX_DialogWindow.h"
#include "AFX_Geometry.h"
#include "AFX_ResizableWndBase.h"
#include "GLO_Optional.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"

#include <memory>
#include <optional>
#include <string>

namespace afx {

class NoRegDialog_t : public DialogWindow_t, public ResizableWndBase_t {
public:
    NoRegDialog_t(std::uint32_t templateId, QWidget* parent);

    // Forgets the minimum tracking size and every control rule, then runs the
    // dialog; derived dialogs register their controls again each time.
    int DoModal() override;
    // The dialog cannot be made smaller than its window is now.
    void SetMinTrackSize();
    const glo::Optional_t<Size_t>& GetMinTrackSize() const { return m_minTrackSize; }

protected:
    // The framework's initialisation; a resizable dialog takes the icon of
    // the window it belongs to.
    bool OnInitDialog() override;
    // Places the registered controls for the new size.
    void OnSize(std::int32_t width, std::int32_t height) override;

    // Set once the placement has been restored (afx::Dialog_t).
    bool m_placementKnown = false;

private:
    glo::Optional_t<Size_t> m_minTrackSize;
};

// A placement that cannot be kept never stops the dialog: where the settings
// cannot be written (their folder full or read-only), the dialog opens and
// moves as it would with nothing saved, and keeps nothing.
class Dialog_t : public NoRegDialog_t {
public:
    // Opens (creates) the subkey of the parent key and reads "Position" there.
    Dialog_t(std::uint32_t templateId, const win::RegKey_t& parentKey, const std::wstring& subKeyName,
             QWidget* parent);
    ~Dialog_t() override;

    // Puts the dialog where it was saved (see afx::RestoredPlacement), or
    // stores where it is when the saved place is unusable; from now on
    // SavePlacement writes.
    virtual void RestorePlacement();
    // Stores the window rectangle as "Position" once the placement is known.
    virtual void SavePlacement();

private:
    void StorePosition(const win::Rect_t& rect);

    std::optional<win::RegKey_t> m_key;  // none when it could not be made
    std::unique_ptr<win::RegValue_t<win::Rect_t>> m_position;
};

class EmbeddedDialog_t : public NoRegDialog_t {
public:
    explicit EmbeddedDialog_t(std::uint32_t templateId);

    // Creates the dialog from the template as a child of the parent over its
    // placeholder control, which is hidden; a placeholder smaller than the
    // dialog is grown to it, and the parent by as much. A missing
    // placeholder: the exception of afx::GetDlgItem.
    void Create(std::uint32_t templateId, std::uint32_t placeholderId, QWidget* parent);
};

}  // namespace afx
