// unity: alone (file-local names that another source of its target defines too)
// A pane embedded in a page: the page's placeholder gives the pane its place,
// and the pane's controls follow the size it gets (the way the device dialog
// sits in the wizard's Device Selection page).

#include "AFX_Dialog.h"
#include "AFX_DialogTemplate.h"
#include "AFX_ListCtrl.h"
#include "REVIEW_Render.h"
#include "WIN_RegKey.h"

#include <QDialog>

namespace {

// Page_t and Pane_t hand these ids to their base constructors, which is how each dialog is tied to
// its template below. kPlaceholder is a control id inside the page's template.
constexpr std::uint32_t kPage = 61010;
constexpr std::uint32_t kPane = 61011;
constexpr std::uint32_t kPlaceholder = 500;

const afx::DialogTemplateRegistration_t g_page(
    {kPage,
     L"Device Selection",
     300,
     170,
     afx::DsCaption | afx::DsSysMenu,
     {
         {501, afx::ControlKind_t::Static, L"Choose the device that holds the card:", 7, 7, 286, 8, 0},
         {kPlaceholder, afx::ControlKind_t::Frame, L"", 7, 20, 286, 120, 0},
         {2, afx::ControlKind_t::PushButton, L"Cancel", 243, 149, 50, 14, afx::CsTabStop},
         {1, afx::ControlKind_t::DefPushButton, L"&Next >", 187, 149, 50, 14, afx::CsTabStop},
     }});

// Laid out at 200 x 80 but placed in a 286 x 120 frame, so the resize rules have 86 units of width
// and 40 of height to hand out. The button ends at 66 + 14 = 80 and the text at 80 + 120 = 200,
// flush with the edges they follow.
const afx::DialogTemplateRegistration_t g_pane(
    {kPane,
     L"",
     200,
     80,
     afx::DsChild,
     {
         {510, afx::ControlKind_t::ListView, L"", 0, 0, 200, 62, afx::CsTabStop | afx::CsBorder},
         {511, afx::ControlKind_t::PushButton, L"&Search again", 0, 66, 70, 14, afx::CsTabStop},
         {512, afx::ControlKind_t::Static, L"2 devices found", 80, 69, 120, 8, afx::CsRight},
     }});

class Pane_t : public afx::EmbeddedDialog_t {
public:
    // The columns are added here so that the header is complete before OnInitDialog attaches the
    // list to it.
    explicit Pane_t(const win::RegKey_t& key) : afx::EmbeddedDialog_t(kPane), m_header(key, L"Devices", 2) {
        m_header.AddColumn(0, 0, L"Device", afx::LvcfmtLeft, 260, 0);
        m_header.AddColumn(1, 1, L"Connection", afx::LvcfmtLeft, afx::LvscwAutosizeUseHeader, 0);
    }

protected:
    bool OnInitDialog() override {
        afx::EmbeddedDialog_t::OnInitDialog();
        // Each rule pair is horizontal, then vertical: the list grows both ways, the button stays
        // left but moves down, and the text keeps to the bottom right corner.
        AddControl(510, afx::ResizeStretch, afx::ResizeStretch);
        AddControl(511, afx::ResizeKeepStart, afx::ResizeFollowEnd);
        AddControl(512, afx::ResizeFollowEnd, afx::ResizeFollowEnd);
        // Rows go in only after the list is attached to its control; InsertItem gives the first
        // column's text, SetItemText the second's.
        m_list.Attach(*this, 510, m_header, afx::LvsExFullRowSelect);
        m_list.InsertItem(0, L"Aviation data card programmer", 0);
        m_list.SetItemText(0, 1, L"USB");
        m_list.InsertItem(1, L"Removable Disk (/media/pilot/CARD/)", 1);
        m_list.SetItemText(1, 1, L"Drive");
        return false;
    }

private:
    // Declared before m_list, so it is destroyed after the list that was attached with it.
    afx::Header_t m_header;
    afx::ListCtrl_t<int> m_list;
};

class Page_t : public afx::NoRegDialog_t {
public:
    explicit Page_t(const win::RegKey_t& key) : afx::NoRegDialog_t(kPage, nullptr), m_pane(key) {}

protected:
    bool OnInitDialog() override {
        afx::NoRegDialog_t::OnInitDialog();
        // Comes after the base call because the pane needs the page's window as its parent and the
        // placeholder for its place.
        m_pane.Create(kPane, kPlaceholder, GetWindow());
        return true;
    }

private:
    Pane_t m_pane;
};

}  // namespace

SKYFERRY_REVIEW_RENDER("embedded-dialog") {
    const win::RegKey_t key(win::GetProgramSettingsKey(), L"Review\\EmbeddedDialog");
    Page_t page(key);
    // Nothing to prepare: both OnInitDialog methods have already filled the page.
    return review::GrabModal(page, [] {});
}
