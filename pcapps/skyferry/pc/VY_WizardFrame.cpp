#include "VY_WizardFrame.h"

#include "UPD_Updates.h"
#include "VY_AboutDialog.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace vy {

namespace {

constexpr std::uint32_t IdsCheckForUpdates = 9817;
constexpr std::uint32_t IdsAbout = 101;

QString LoadText(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

}  // namespace

WizardFrame_t::WizardFrame_t(const WizardOptions_t& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    // The sheet first: when the card image file cannot be created, no frame
    // is left half built.
    m_sheet = new WizardSheet_t(options, this);  // owned by the frame
    OnInitDialog();
}

WizardFrame_t::~WizardFrame_t() = default;

void WizardFrame_t::OnInitDialog() {
    setWindowTitle(QString::fromStdWString(win::ApplicationInfo_t::Get().GetProductName()));
    BuildWindowMenu();
    setWindowIcon(LoadIconResource(IconApplication));
    auto* layout = new QVBoxLayout(this);  // owned by the frame
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Centred on the desktop.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), sizeHint());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The first page's activation runs inside the finished layout.
    m_sheet->SetActivePage(std::max(0, m_sheet->GetActiveIndex()));
}

void WizardFrame_t::BuildWindowMenu() {
    m_windowMenu = new QMenu(this);  // owned by the frame
    const auto add = [this](std::uint32_t command, const QString& text) {
        m_windowMenu->addSeparator();
        QAction* action = m_windowMenu->addAction(text);
        action->setData(command);
        QObject::connect(action, &QAction::triggered, this,
                         [this, command] { m_sheet->Guard([this, command] { OnSysCommand(command); }); });
    };
    add(CommandCheckForUpdates, LoadText(IdsCheckForUpdates));
    const QString about = LoadText(IdsAbout);
    if (!about.isEmpty()) {
        add(CommandAbout, about);
    }
    m_menuButton = new QToolButton(this);  // owned by the frame (then the sheet)
    m_menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                           QIcon::fromTheme(QStringLiteral("application-menu"))));
    if (m_menuButton->icon().isNull()) {
        m_menuButton->setText(QStringLiteral("\u2630"));
    }
    m_menuButton->setToolTip(QString::fromStdWString(win::ApplicationInfo_t::Get().GetProductName()));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_windowMenu);
    m_sheet->AddCornerWidget(m_menuButton);
}

int WizardFrame_t::DoModal() {
    const int result = exec();
    if (std::exception_ptr failure = m_sheet->TakeFailure()) {
        std::rethrow_exception(failure);
    }
    return result == QDialog::Accepted ? IdOk : IdCancel;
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
        close();
        break;
    default:
        break;
    }
}

void WizardFrame_t::ShowAbout() {
    AboutDialog_t about(this);
    about.exec();
    update();
}

void WizardFrame_t::contextMenuEvent(QContextMenuEvent* event) {
    m_windowMenu->popup(event->globalPos());
    event->accept();
}

}  // namespace vy
