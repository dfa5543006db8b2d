#pragma once
// The parts of the language library loader (private to the AFX module).

#include "GLO_String.h"
#include "WIN_Library.h"

#include <functional>
#include <string>
#include <vector>

namespace afx::impl {

// The five locales to try, in order.
std::vector<glo::LocaleId_t> LanguageOrder(glo::LocaleId_t userLanguage, glo::LocaleId_t systemLanguage);
// "LOC" for the system default, else the locale's abbreviation; empty when
// there is none.
std::wstring LanguageCode(glo::LocaleId_t locale);

// LoadLanguageResources with the base path and the message box given.
bool LoadLanguageResources(win::ModuleHandle_t& library, const std::function<std::wstring()>& basePath,
                           const std::function<void(const std::wstring&)>& showError);

// The base path of the language libraries: the program's folder and the
// product name.
std::wstring ProgramBasePath();

// An error message box (the text is the user's to read; no help).
void ShowErrorMessage(const std::wstring& text);

}  // namespace afx::impl
