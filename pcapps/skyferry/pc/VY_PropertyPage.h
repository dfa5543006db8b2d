#pragma once
// The base of the wizard's pages: a child dialog built from its template the
// first time the page becomes active, with the side picture at its top left,
// the Help button, and a Cancel that ends the whole wizard (and with it the
// program).
//
// The sheet asks the active page what to do when a wizard button is pressed:
//   OnSetActive      the page is shown; false refuses the activation
//   OnWizardBack     0: the page before, -1: stay, else the template id of
//   OnWizardNext        the page to go to (for Next, 0 is the page after)
//   OnWizardFinish   true lets the sheet end the wizard with OK
//   OnCancel         ends the wizard's dialog with Cancel
//   OnHelp           the program's help
// A page's own controls notify it through OnCommand as in any dialog
// (afx::DialogWindow_t); a failure in any handler ends the wizard and reaches
// the application's handlers.

#include "AFX_DialogWindow.h"
#include "GDI_Bitmap.h"

#include <QSize>
#include <QString>

namespace vy {

class WizardSheet_t;

// The id of the templates' static texts that nobody looks up.
inline constexpr std::uint32_t IdcStatic = 0xFFFF;

class PropertyPage_t : public afx::DialogWindow_t {
public:
    // Loads the side picture (gdi::RenderFailed_t when the program lacks it).
    explicit PropertyPage_t(std::uint32_t templateId);
    ~PropertyPage_t() override;

    // From the page's template.
    QString GetCaption() const;
    // In dialog units.
    QSize GetTemplateSize() const;
    // Every page of the wizard shows the Help button.
    bool HasHelp() const { return true; }

    // The sheet the page belongs to; glo::Assert_t before it was added to one.
    WizardSheet_t& GetSheet() const;
    void SetSheet(WizardSheet_t* sheet) { m_sheet = sheet; }

    // The page's window exists (it is built at the first activation).
    bool IsCreated() const { return GetWindow() != nullptr; }
    // A control of the page by id; null when there is none (or no window).
    QWidget* FindControl(std::uint32_t id) const;
    // The id of the page's own default button, 0 for none: the wizard's
    // default button (Next, or Finish where it stands) serves then.
    virtual std::uint32_t GetDefaultId() const { return 0; }

    virtual bool OnSetActive();
    virtual int OnWizardBack();
    virtual int OnWizardNext();
    virtual bool OnWizardFinish();
    void OnCancel() override;
    virtual void OnHelp();

protected:
    // Has the side picture drawn under the controls; derived pages call it
    // first.
    bool OnInitDialog() override;

private:
    gdi::Bitmap_t m_sideBitmap;
    WizardSheet_t* m_sheet = nullptr;
};

// The dialog that holds the window (the wizard's frame); glo::Assert_t when
// the window's top level is no dialog of the framework.
afx::DialogWindow_t& GetTopLevelDialog(const QWidget* window);

}  // namespace vy
