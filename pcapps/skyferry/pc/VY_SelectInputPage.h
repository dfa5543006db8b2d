#pragma once
// The Select Input File page: the user chooses up to nineteen flight plan
// files and gives each a card slot from 1 to 19 (VY_FlightplanListCtrl.h).
// Add opens the file dialog and appends the chosen file with the lowest free
// slot; Remove deletes the selected rows, whose slots become free. A file
// already in the list is not added again; one whose name the card cannot
// hold is refused with a message that says why (the card build's own rule,
// VY_PlanNames.h), and so is one of the same name from another folder, as
// both would be written to the same name on the card.
//
// Next prepares the card image input in the work folder (VY_CardImageInput.h)
// and starts the card image build (VY_CardImageBuilder.h):
//   1. stops a build still running from an earlier Next;
//   2. deletes the image folder; when it cannot be emptied, says so and stays,
//      rather than have leftovers go onto the card;
//   3. rewrites every plan in list order into "image/fpl/" - its name
//      checked again, read and validated, its slot stored as its flight plan
//      index (a plan without a route is written without one) - on a worker,
//      while the window serves its events (VY_PlanRewrite.h);
//   4. writes "run.sh", checks Cardforge and its kernel beside the program,
//      and starts Cardforge.
// Failures show their message and the page stays: 2053 for a file that is
// gone or is no valid flight plan, 2110 for one that cannot be read (with
// the reason), 2068 for plans more than the card has room for, 2093 to 2096
// for a name the card cannot hold, 2066 for a missing component, 2065 for
// anything else (a hand-off file that cannot be written, a Cardforge that
// does not start).

#include "AFX_InitControlMember.h"
#include "VY_FlightplanListCtrl.h"
#include "VY_PropertyPage.h"
#include "WIN_RegKey.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QPushButton;

namespace vy {

struct CardImageInput_t;

inline constexpr std::uint32_t IdcAddFlightPlan = 2061;
inline constexpr std::uint32_t IdcRemoveFlightPlans = 2062;

class SelectInputPage_t : public PropertyPage_t {
public:
    // Opens (creates) the page's key "Flight plan input" below the program's
    // settings key, with the list's header below it.
    SelectInputPage_t();
    ~SelectInputPage_t() override;

    // Back only while the list is empty, else Back and Next.
    bool OnSetActive() override;
    // Both take an open slot edit first: the slots are what the user chose.
    int OnWizardBack() override;
    // 0 with the build started, -1 after a reported failure.
    int OnWizardNext() override;

    // The file dialog's part of Add done: adds the file (unless the list has
    // it or refuses it), gives the lowest free slot, and updates the buttons.
    void AddFile(const std::wstring& path);
    // Remove: deletes the selected rows and updates the buttons.
    void RemoveSelected();

    // The list; glo::Assert_t-checked access before the page's window exists.
    FlightplanListCtrl_t& GetList() { return m_list; }
    int GetFileCount() const;
    const win::RegKey_t& GetKey() const { return m_key; }

protected:
    bool OnInitDialog() override;
    void OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) override;
    // The Open file dialog with the filter of text 2063; nothing when the
    // user cancels.
    virtual std::optional<std::wstring> ChooseFile();

private:
    void OnAdd();
    void Add(const std::wstring& path);
    // Wizard buttons as OnSetActive sets them; Add while fewer than nineteen
    // rows.
    void UpdateButtons();
    void UpdateRemove();
    // Steps 2 to 4 of Next; false after a failure it has reported.
    bool PrepareAndStart();

    win::RegKey_t m_key;
    // Before the list: the header outlives the list's window.
    std::unique_ptr<FlightplanListCtrlHeader_t> m_header;
    FlightplanListCtrl_t m_list;
    afx::Ctrl_t<QPushButton> m_add;
    afx::Ctrl_t<QPushButton> m_remove;
};

}  // namespace vy
