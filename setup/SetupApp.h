#pragma once
// Setup's application object: at start it takes the one Setup lock (one
// Setup at a time, SetupLock.h) for the whole run, creates the bootstrap and
// the controller, makes every page, closes the medium's launcher and shows
// the start page.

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

    // False when Setup must end: another one runs (silently), or Setup's lock
    // cannot be taken or a page could not be made (after a message: Failed).
    bool InitInstance();
    bool Failed() const { return m_failed; }

    CBrowserController* Controller() const { return m_controller.get(); }
    CBrowserPage* Page(int key) const;
    const std::wstring& Title() const { return m_title; }

private:
    std::unique_ptr<CBrowserController> m_controller;
    std::map<int, std::unique_ptr<CBrowserPage>> m_pages;
    bool m_failed = false;
    std::wstring m_title;
};
