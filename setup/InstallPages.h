#pragma once
// Setup's pages: the start page, the program install's licence and finish
// pages, the driver install's check, licence, driver installer, connect and
// finish pages, and the pages that no path shows. The installer's progress
// page is InstallProgressPage.h.

#include "BrowserPage.h"

#include <QFont>

class QPlainTextEdit;

// Keys and templates of the pages.
enum SetupPageKey : int {
    PAGE_START = 1,
    PAGE_GET_READER = 3,
    PAGE_FINISH = 4,
    PAGE_EULA = 5,
    PAGE_INSTALL = 6,
    PAGE_PATH_VERIFY = 7,
    PAGE_MAIN = 8,
    PAGE_EULA2 = 9,
    PAGE_START_INSTALL = 10,
    PAGE_DEVICE_CONNECT = 11,
    PAGE_ALREADY_INSTALLED = 12,
    PAGE_DEVICE_CONNECT2 = 13,
    PAGE_FINISH_INSTALL = 14,
};

// The addresses the start page opens.
inline const wchar_t* const MakerWebSite = L"https://www.vorlix.example/";
inline const wchar_t* const MakerSupportPage = L"https://www.vorlix.example/support/";
inline const wchar_t* const ReaderWebSite = L"https://pdf-reader.example/";

class CGenericDlg : public CBrowserPage {
public:
    CGenericDlg() : CBrowserPage(145) {}
    void OnInitDialog() override;
    void OnPageShown() override { update(); }
    void OnCommand(int id) override;
};

class CGetAcrobatDlg : public CBrowserPage {
public:
    CGetAcrobatDlg() : CBrowserPage(215) {}
    void OnInitDialog() override;
    void OnPageShown() override { update(); }
    void OnCommand(int id) override;
};

// The program's command: the install folder, "/Skyferry/skyferry".
std::wstring InstalledProgramPath();

class CFinishDlg : public CBrowserPage {
public:
    CFinishDlg() : CBrowserPage(213) {}
    void OnInitDialog() override;
    void OnPageShown() override { update(); }
    void OnCommand(int id) override;

private:
    void StartProgramIfTicked();
};

// The licence pages; next is the key of the page that follows.
class CEulaDlg : public CBrowserPage {
public:
    CEulaDlg() : CEulaDlg(136, PAGE_INSTALL) {}
    void OnInitDialog() override;
    void OnCommand(int id) override;
    QPlainTextEdit* LicenceEdit() const;

protected:
    CEulaDlg(unsigned templateId, int next) : CBrowserPage(templateId), m_next(next) {}

private:
    int m_next;
    QFont m_licenceFont;
};

class CEulaDlg2 : public CEulaDlg {
public:
    CEulaDlg2() : CEulaDlg(241, PAGE_START_INSTALL) {}
};

class CPathVerifyDlg : public CBrowserPage {
public:
    CPathVerifyDlg() : CBrowserPage(245) {}
    void OnInitDialog() override;
    void OnPageShown() override;
    void OnCommand(int id) override;
    const std::wstring& Properties() const { return m_properties; }

private:
    std::wstring m_properties;
};

class CMainPageDlg : public CBrowserPage {
public:
    CMainPageDlg() : CBrowserPage(130) {}
    void OnInitDialog() override;
    void OnPageShown() override;
    void OnCommand(int id) override;
};

class CStartInstallDlg : public CBrowserPage {
public:
    CStartInstallDlg() : CBrowserPage(138) {}
    void OnInitDialog() override;
    void OnPageShown() override;
    void OnCommand(int id) override;
    // The driver installer: Setup itself as a child.
    static std::vector<std::wstring> DriverInstallerCommand();
};

class CDeviceConnectDlg : public CBrowserPage {
public:
    CDeviceConnectDlg() : CDeviceConnectDlg(148, 190, 175) {}
    void OnInitDialog() override;
    void OnPageShown() override;
    void OnCommand(int id) override;
    // The text of item 1018 by version code.
    static unsigned ConnectTextFor(int versionCode);

protected:
    CDeviceConnectDlg(unsigned templateId, unsigned title, unsigned text)
        : CBrowserPage(templateId), m_title(title), m_text(text) {}
    bool m_byVersion = true;

private:
    unsigned m_title;
    unsigned m_text;
};

class CDeviceConnect2Dlg : public CDeviceConnectDlg {
public:
    CDeviceConnect2Dlg() : CDeviceConnectDlg(151, 206, 207) { m_byVersion = false; }
};

class CAlreadyInstalledDlg : public CBrowserPage {
public:
    CAlreadyInstalledDlg() : CBrowserPage(143) {}
    void OnInitDialog() override;
    void OnPageShown() override { update(); }
    void OnCommand(int id) override;
};

class CFinishInstallDlg : public CBrowserPage {
public:
    CFinishInstallDlg() : CBrowserPage(141) {}
    void OnInitDialog() override;
    void OnPageShown() override { update(); }
    void OnCommand(int id) override;
};
