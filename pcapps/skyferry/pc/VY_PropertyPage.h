#pragma once
// The base of the wizard's pages: the side picture at the top left, the Help
// button, and a Cancel that ends the whole wizard (and with it the program).
//
// A page is built empty; its controls come with OnInitDialog, which the sheet
// calls the first time the page becomes active. The sheet asks the page what
// to do when a wizard button is pressed:
//   OnSetActive      the page is shown; false refuses the activation
//   OnWizardBack     0: the page before, -1: stay, else the template id of
//   OnWizardNext        the page to go to (0 for Next: the page after)
//   OnWizardFinish   true lets the sheet end the wizard with OK
//   OnCancel         ends the wizard's dialog with Cancel
// Every handler runs through WizardSheet_t::Guard, so a failure ends the
// wizard and reaches the application's handlers; controls a page adds itself
// connect their handlers through Guard too.

#include "GLO_NonCopyable.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

namespace vy {

class WizardSheet_t;

class PropertyPage_t : public QWidget, public glo::NonCopyable_t {
public:
    // The template's id, caption and size in dialog units.
    PropertyPage_t(int templateId, const QString& caption, QSize templateSize);
    ~PropertyPage_t() override;

    int GetTemplateId() const { return m_templateId; }
    const QString& GetCaption() const { return m_caption; }
    QSize GetTemplateSize() const { return m_templateSize; }
    // Every page of the wizard shows the Help button.
    bool HasHelp() const { return true; }

    // The sheet the page belongs to; glo::Assert_t before it was added to one.
    WizardSheet_t& GetSheet() const;
    void SetSheet(WizardSheet_t* sheet) { m_sheet = sheet; }

    bool IsCreated() const { return m_created; }
    // Builds the page's controls, once.
    void Create();

    // A control of the page by its id; null when there is none.
    QWidget* GetDlgItem(int id) const;
    // The id of the page's own default button, 0 for none (the sheet's
    // default button then serves).
    virtual int GetDefaultId() const { return 0; }

    virtual bool OnSetActive();
    virtual int OnWizardBack();
    virtual int OnWizardNext();
    virtual bool OnWizardFinish();
    virtual void OnCancel();
    // The help command: the program's help at its default topic.
    virtual void OnHelp();

protected:
    virtual void OnInitDialog() {}
    // Places a control given in dialog units and gives it its id (0: none).
    void Place(QWidget* control, int id, int x, int y, int width, int height);
    // A static text of the template.
    QWidget* AddStatic(int id, const QString& text, int x, int y, int width, int height);

    void paintEvent(QPaintEvent* event) override;

private:
    int m_templateId;
    QString m_caption;
    QSize m_templateSize;
    QImage m_sideBitmap;
    WizardSheet_t* m_sheet = nullptr;
    bool m_created = false;
};

// The id a control is found by (its object name is the number).
void SetControlId(QWidget* control, int id);

}  // namespace vy
