// A saved, resizable dialog with a list, an edit line, buttons and a size
// grip, at its template size and grown: the controls follow their anchors.

#include "AFX_Dialog.h"
#include "AFX_DialogTemplate.h"
#include "AFX_ListCtrl.h"
#include "AFX_SizeGrip.h"
#include "REVIEW_Render.h"
#include "WIN_RegKey.h"

#include <QDialog>

namespace {

// Registers a dialog template, shows it as a modal dialog and grabs its picture, once as it opens
// and once enlarged. Render first deletes the saved placement, then builds the dialog and lets
// GrabModal run a callback that resizes the window. OnInitDialog gives the controls their anchors,
// fills the list and creates the grip, which OnSize moves from then on.
constexpr std::uint32_t kTemplate = 61001;

const afx::DialogTemplateRegistration_t g_template(
    {kTemplate,
     L"Flight plans",
     260,
     150,
     afx::DsCaption | afx::DsSysMenu | afx::DsThickFrame,
     {
         {100, afx::ControlKind_t::Static, L"Choose the flight plans to put onto the card:", 7, 7, 246, 8, 0},
         {101, afx::ControlKind_t::ListView, L"", 7, 18, 246, 80, afx::CsTabStop | afx::CsBorder},
         {102, afx::ControlKind_t::Static, L"Card name:", 7, 106, 45, 8, 0},
         {103, afx::ControlKind_t::Edit, L"VORLIX CARD", 55, 104, 198, 12, afx::CsTabStop},
         {104, afx::ControlKind_t::CheckBox, L"Verify after writing", 7, 122, 120, 10, afx::CsTabStop},
         {1, afx::ControlKind_t::DefPushButton, L"OK", 145, 128, 50, 14, afx::CsTabStop},
         {2, afx::ControlKind_t::PushButton, L"Cancel", 203, 128, 50, 14, afx::CsTabStop},
     }});

class ReviewDialog_t : public afx::Dialog_t {
public:
    explicit ReviewDialog_t(const win::RegKey_t& key)
        : afx::Dialog_t(kTemplate, key, L"Placement", nullptr), m_header(key, L"Columns", 3) {
        m_header.AddColumn(0, 0, L"Slot", afx::LvcfmtRight, 40, 30);
        m_header.AddColumn(1, 1, L"Flight plan", afx::LvcfmtLeft, 180, 0);
        m_header.AddColumn(2, 2, L"Waypoints", afx::LvcfmtCenter, afx::LvscwAutosizeUseHeader, 0);
    }

protected:
    bool OnInitDialog() override {
        afx::Dialog_t::OnInitDialog();
        // The first anchor is horizontal, the second vertical. Only the list stretches in height,
        // so everything below it has to follow the bottom edge. When the window grows by 160 by
        // 90, the list gains both amounts, while OK and Cancel keep their size and move 160 right
        // and 90 down.
        AddControl(100, afx::ResizeStretch, afx::ResizeKeepStart);
        AddControl(101, afx::ResizeStretch, afx::ResizeStretch);
        AddControl(102, afx::ResizeKeepStart, afx::ResizeFollowEnd);
        AddControl(103, afx::ResizeStretch, afx::ResizeFollowEnd);
        AddControl(104, afx::ResizeKeepStart, afx::ResizeFollowEnd);
        AddControl(1, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
        AddControl(2, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
        m_list.Attach(*this, 101, m_header, afx::LvsExFullRowSelect | afx::LvsExHeaderDragDrop);
        const wchar_t* const plans[][3] = {{L"1", L"KSEA-KPDX.fpl", L"7"},
                                           {L"2", L"KPDX-KSFO.fpl", L"12"},
                                           {L"3", L"KSFO-KLAX (coastal).fpl", L"19"}};
        for (const auto& plan : plans) {
            // The count is read before the insertion, so each plan goes to the end: rows 0, 1 and
            // 2.
            const int row = m_list.InsertItem(m_list.GetItemCount(), plan[0], plan[1]);
            m_list.SetItemText(row, 1, plan[1]);
            m_list.SetItemText(row, 2, plan[2]);
        }
        m_grip.Create(*this);
        SetMinTrackSize();
        // Comes after the anchors and the grip are set up, so that a restored size finds them in
        // place.
        RestorePlacement();
        return true;
    }
    void OnSize(std::int32_t width, std::int32_t height) override {
        afx::Dialog_t::OnSize(width, height);
        // A size change can arrive before OnInitDialog has created the grip.
        if (m_grip.IsCreated()) {
            m_grip.Reposition();
        }
    }

private:
    afx::Header_t m_header;
    afx::ListCtrl_t<std::wstring> m_list;
    afx::SizeGrip_t m_grip;
};

QImage Render(int growWidth, int growHeight) {
    const win::RegKey_t key(win::GetProgramSettingsKey(), L"Review\\ResizableDialog");
    // Only the placement is dropped; anything stored under Columns stays.
    if (key.HasSubKey(L"Placement")) {
        key.DeleteSubKey(L"Placement");  // always from its template size
    }
    ReviewDialog_t dialog(key);
    return review::GrabModal(dialog, [&] {
        QDialog* window = dialog.GetWindow();
        // Growth is added to the current size, so Render(0, 0) asks for no change.
        window->resize(window->width() + growWidth, window->height() + growHeight);
    });
}

}  // namespace

SKYFERRY_REVIEW_RENDER("resizable-dialog") { return Render(0, 0); }

SKYFERRY_REVIEW_RENDER("resizable-dialog-grown") { return Render(160, 90); }
