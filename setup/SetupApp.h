#pragma once
// Setup's application object: at start it makes sure only one Setup runs,
// creates the bootstrap and the controller, makes every page, closes the
// medium's launcher and shows the start page.

#include "BrowserPage.h"

#include <map>
#include <memory>
#include <string>

class CSetupApp {
public:
    CSetupApp() = default;
    ~CSetupApp();
    CSetupApp(const CSetupApp&) = delete;
    CSetupApp& operator=(const CSetupApp&) = delete;

    // False when Setup must end: another one runs (silently), or a page could
    // not be made (after a message).
    bool InitInstance();

    CBrowserController* Controller() const { return m_controller.get(); }
    CBrowserPage* Page(int key) const;
    const std::wstring& Title() const { return m_title; }

    // The single-instance lock "VorlixSetup": a lock file held while Setup
    // runs, in the user's runtime folder, else in a private folder
    // "VorlixSetup-<user id>" of the temporary folder; -1 when another process
    // holds it (or the folder is another user's). It goes when Setup ends.
    static int LockInstance();
    static std::string LockPath();

private:
    std::unique_ptr<CBrowserController> m_controller;
    std::map<int, std::unique_ptr<CBrowserPage>> m_pages;
    int m_lock = -1;
    std::wstring m_title;
};
