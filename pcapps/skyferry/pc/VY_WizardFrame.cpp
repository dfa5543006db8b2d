#include "VY_WizardFrame.h"

#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "UPD_Updates.h"
#include "VY_AboutDialog.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace vy {

namespace {

constexpr std::uint32_t IdsCheckForUpdates = 9817;
constexpr std::uint32_t IdsAbout = 101;
constexpr std::uint32_t IdsMenuButtonName = 2087;

QString LoadText(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

bool HasControl(const QWidget* window, std::uint32_t id) {
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && afx::GetControlId(widget) == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

WizardFrame_t::WizardFrame_t(const WizardOptions_t& options)
    : afx::DialogWindow_t(TemplateFrame, nullptr), m_sheet(options) {
    // A failure in the sheet's handlers ends the wizard like one of the
    // frame's own, and DoModal throws it again.
    m_sheet.SetFailureHandler([this](std::exception_ptr failure) { OnHandlerFailure(failure); });
}

WizardFrame_t::~WizardFrame_t() = default;

bool WizardFrame_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    QDialog* window = GetWindow();
    window->setWindowTitle(QString::fromStdWString(win::ApplicationInfo_t::Get().GetProductName()));
    window->setWindowFlag(Qt::WindowMinimizeButtonHint);
    window->setWindowIcon(LoadIconResource(IconApplication));
    m_sheet.Create(window);
    BuildWindowMenu();
    GLO_ASSERT(HasControl(window, IdcFrameLayout));
    // The frame takes the sheet's size, centred on the desktop.
    auto* layout = new QVBoxLayout(window);  // owned by the window
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet.GetWindow());
    window->setFixedSize(layout->sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // The first page's activation runs inside the finished layout.
    m_sheet.SetActivePage(std::max(0, m_sheet.GetActiveIndex()));
    return false;
}

void WizardFrame_t::BuildWindowMenu() {
    QDialog* window = GetWindow();
    m_windowMenu = new QMenu(window);  // owned by the window
    const auto add = [this](std::uint32_t command, const QString& text) {
        m_windowMenu->addSeparator();
        QAction* action = m_windowMenu->addAction(text);
        action->setData(command);
        QObject::connect(action, &QAction::triggered, m_windowMenu,
                         [this, command] { Guarded([this, command] { OnSysCommand(command); }); });
    };
    add(CommandCheckForUpdates, LoadText(IdsCheckForUpdates));
    if (const QString about = LoadText(IdsAbout); !about.isEmpty()) {
        add(CommandAbout, about);
    }
    m_menuButton = new QToolButton(window);  // owned by the window
    m_menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                           QIcon::fromTheme(QStringLiteral("application-menu"))));
    if (m_menuButton->icon().isNull()) {
        m_menuButton->setText(QStringLiteral("\u2630"));
    }
    m_menuButton->setToolTip(window->windowTitle());
    // Its icon (or the glyph in its place) reads as nothing to a screen
    // reader.
    m_menuButton->setAccessibleName(LoadText(IdsMenuButtonName));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_windowMenu);
    m_sheet.AddCornerWidget(m_menuButton);
    // A right click anywhere in the window opens the same menu.
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(window, &QWidget::customContextMenuRequested, m_windowMenu,
                     [this, window](const QPoint& at) { m_windowMenu->popup(window->mapToGlobal(at)); });
}

void WizardFrame_t::OnSysCommand(std::uint32_t command) {
    switch (command & CommandMask) {
    case CommandAbout:
        ShowAbout();
        break;
    case CommandCheckForUpdates:
        // When an update is taken, the check closes this window.
        upd::CheckForUpdates();
        break;
    case CommandClose:
        OnCancel();
        break;
    default:
        break;
    }
}

void WizardFrame_t::ShowAbout() {
    AboutDialog_t about(GetWindow());
    about.DoModal();
    if (GetWindow() != nullptr) {
        GetWindow()->update();
    }
}

}  // namespace vy
