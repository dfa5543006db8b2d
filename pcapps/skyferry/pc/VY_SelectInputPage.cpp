// unity: alone (file-local names that another test source of its program defines too)
#include "VY_SelectInputPage.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "FPL_Document.h"
#include "FPL_Exception.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageInput.h"
#include "VY_PlanNames.h"
#include "VY_PlanRewrite.h"
#include "VY_WizardMessage.h"
#include "VY_WizardSheet.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>

namespace vy {

namespace {

// Messages the page shows and stays.
constexpr std::uint32_t MessageProcessingFailed = 2065;
constexpr std::uint32_t MessageCardforgeMissing = 2066;
constexpr std::uint32_t MessageSameFileName = 2090;
constexpr std::uint32_t MessageListedAs = 40100;
constexpr std::uint32_t FileDialogFilter = 2063;

// A filter of the form "description|pattern|description|pattern|" as the
// file dialog takes it: each description with its patterns in parentheses.
QStringList NameFilters(const std::wstring& filter) {
    const QStringList parts = QString::fromStdWString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString description = parts[i];
        filters << (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

// The instruction's three lines may need more room than its 19 dialog units
// in the dialog font: the text grows downwards and the list gives up the
// height, so that the buttons below keep their places.
void FitInstruction(QWidget* page, QWidget* list) {
    for (QObject* child : page->children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label == nullptr || afx::GetControlId(label) != IdcStatic || label->text().isEmpty()) {
            continue;
        }
        const int needed = label->heightForWidth(label->width());
        const int grow = std::min(needed - label->height(), list->height() / 2);
        if (grow > 0) {
            label->resize(label->width(), label->height() + grow);
            list->setGeometry(list->x(), list->y() + grow, list->width(), list->height() - grow);
        }
        return;
    }
}

}  // namespace

SelectInputPage_t::SelectInputPage_t()
    : PropertyPage_t(TemplateSelectInput),
      m_key(win::GetProgramSettingsKey(), L"Flight plan input"),
      m_header(std::make_unique<FlightplanListCtrlHeader_t>(m_key)) {}

SelectInputPage_t::~SelectInputPage_t() = default;

bool SelectInputPage_t::OnInitDialog() {
    PropertyPage_t::OnInitDialog();
    m_list.Attach(*this, *m_header);
    afx::InitControlMember(*this, IdcAddFlightPlan, m_add);
    afx::InitControlMember(*this, IdcRemoveFlightPlans, m_remove);
    m_remove->setEnabled(false);
    FitInstruction(GetWindow(), m_list.GetList());
    QObject::connect(m_list.GetList(), &QTreeWidget::itemSelectionChanged, m_list.GetList(),
                     [this] { Guarded([this] { UpdateRemove(); }); });
    return true;
}

int SelectInputPage_t::GetFileCount() const { return m_list.IsAttached() ? m_list.GetItemCount() : 0; }

bool SelectInputPage_t::OnSetActive() {
    GetSheet().SetWizardButtons(GetFileCount() > 0 ? WizBack | WizNext : WizBack);
    return true;
}

void SelectInputPage_t::OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) {
    if (notifyCode == afx::BnClicked && controlId == IdcAddFlightPlan) {
        OnAdd();
    } else if (notifyCode == afx::BnClicked && controlId == IdcRemoveFlightPlans) {
        RemoveSelected();
    } else {
        PropertyPage_t::OnCommand(controlId, notifyCode);
    }
}

std::optional<std::wstring> SelectInputPage_t::ChooseFile() {
    // Over the wizard, on its screen, and no larger than that screen with a
    // frame such as the wizard's: its name field and Open button lie at its
    // bottom, which a dialog taller than the screen would hide.
    QFileDialog dialog(GetWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(win::ResourceString_t(FileDialogFilter, __FILE__, __LINE__).GetText()));
    const QWidget* wizard = GetWindow()->window();
    if (const QScreen* screen = wizard->screen()) {
        // A frame of scaled pixels rounds to fewer: a pixel more of it a side.
        const int rounding = wizard->devicePixelRatioF() > 1 ? 2 : 0;
        const QSize frame = wizard->frameGeometry().size() - wizard->size() + QSize(rounding, rounding);
        const QSize room = screen->availableGeometry().size() - frame;
        // Its controls give up room of their own where the screen has less
        // than they would take (a small screen at a high scaling).
        if (dialog.layout() != nullptr && (dialog.minimumSizeHint().width() > room.width() ||
                                           dialog.minimumSizeHint().height() > room.height())) {
            dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
            dialog.setMinimumSize(0, 0);
        }
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdWString();
}

void SelectInputPage_t::OnAdd() {
    if (const std::optional<std::wstring> path = ChooseFile()) {
        Add(*path);
    }
    UpdateButtons();
}

void SelectInputPage_t::AddFile(const std::wstring& path) {
    Add(path);
    UpdateButtons();
}

void SelectInputPage_t::Add(const std::wstring& path) {
    if (!HasRoomForPlan(m_list.GetItemCount())) {
        return;
    }
    // The same file again: quietly nothing by the path it is listed under,
    // told by another (a link, a path through a link), which the user may
    // not know for the same file.
    if (const std::optional<int> listed = m_list.FindPath(path)) {
        if (m_list.GetPath(*listed) != path) {
            ShowWizardMessage(MessageListedAs, {path, m_list.GetPath(*listed)});
        }
        return;
    }
    // The plans go onto the card under their own names: a name the card
    // build would refuse is refused here, where the user can still rename
    // the file, and two names the card takes for one would end up as one.
    const std::wstring name = FileNameOf(path);
    if (const std::optional<PlanNameRefusal_t> refusal = CheckPlanName(name)) {
        ShowWizardMessage(refusal->message, refusal->arguments);
        return;
    }
    if (m_list.FindFileName(name)) {
        ShowWizardMessage(MessageSameFileName, {name});
        return;
    }
    m_list.AddFile(path);
    m_list.GiveLowestFreeSlot();
}

void SelectInputPage_t::RemoveSelected() {
    // Remove goes off with the selection it removes: the focus stays with
    // the list rather than move on to whatever follows Remove (the wizard's
    // Back).
    m_list.GetList()->setFocus(Qt::OtherFocusReason);
    const std::vector<int> rows = m_list.GetSelectedRows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        m_list.DeleteItem(*row);
    }
    UpdateButtons();
}

void SelectInputPage_t::UpdateButtons() {
    GetSheet().SetWizardButtons(GetFileCount() > 0 ? WizBack | WizNext : WizBack);
    m_add->setEnabled(HasRoomForPlan(GetFileCount()));
}

void SelectInputPage_t::UpdateRemove() { m_remove->setEnabled(!m_list.GetSelectedRows().empty()); }

int SelectInputPage_t::OnWizardBack() {
    m_list.CommitSlotEdit();
    return PropertyPage_t::OnWizardBack();
}

int SelectInputPage_t::OnWizardNext() {
    m_list.CommitSlotEdit();
    // The image folder is rebuilt below: an earlier build must not go on
    // reading it, nor writing the image file.
    GetSheet().GetCardImageBuilder().Stop();
    try {
        return PrepareAndStart() ? 0 : -1;
    } catch (const fpl::CardforgeMissing_t&) {
        ShowWizardMessage(MessageCardforgeMissing);
    } catch (...) {
        ShowWizardMessage(MessageProcessingFailed);
    }
    return -1;
}

bool SelectInputPage_t::PrepareAndStart() {
    // The work folder must still be the user's own (it is checked again
    // here); the build goes on in the run's own folder inside it, so that
    // another run's Next never changes what this run's card gets.
    static_cast<void>(win::GetProgramWorkFolder());
    const CardImageInput_t input(GetSheet().GetBuildFolder(), GetSheet().GetCardImagePath(),
                                 GetSheet().GetProgramFolder());
    DeleteFolderTree(input.imageFolder);
    if (PathExists(input.imageFolder)) {
        // Whatever is left in it would go onto the card with the new plans.
        ShowWizardMessage(MessageProcessingFailed);
        return false;
    }
    win::CreateDirectories(input.planFolder);
    std::vector<PlanToWrite_t> plans;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        plans.push_back({m_list.GetPath(row), m_list.GetSlot(row)});
    }
    const PlanRewrite_t rewrite = RewritePlans(input, std::move(plans));
    if (rewrite.failure) {
        std::rethrow_exception(rewrite.failure);
    }
    if (rewrite.message) {
        ShowWizardMessage(rewrite.message->message, rewrite.message->arguments);
        return false;
    }
    WriteRunScript(input);
    CheckCardforgeComponents(input.programFolder);
    GetSheet().GetCardImageBuilder().Start(input);
    return true;
}

}  // namespace vy
