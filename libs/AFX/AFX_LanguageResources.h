#pragma once
// The language library: Skyferry<LANG>.so beside the program, holding the
// program's texts, dialogs and bitmaps in one language (its resource
// table, see WIN_ResourceTable.h). LANG is the three-letter abbreviation of a
// language ("ENU", "DEU", "FRC") or "LOC" for the system's default.

#include "GLO_String.h"
#include "WIN_Library.h"

#include <string>

namespace afx {

// Loads the language library of the user's language from the program's own
// folder and makes it the resource module (it stays loaded for good); without
// one the program's own resources are used. True when the program may go on.
// A library of another version than the program is refused with the message
// "Incorrect language dll file.  Please reinstall Skyferry."; any failure
// shows "There was an error initializing this Vorlix application.\nPlease
// contact Customer Support for assistance.". Both are error message boxes.
bool LoadLanguageResources(win::ModuleHandle_t& library);

// The first library that loads, trying in turn the user's interface language,
// its language alone, the system's interface language, its language alone and
// the system default ("LOC"); null when none does.
win::ModuleHandle_t LoadLangResourceDLL(const std::wstring& nameFormat, const std::wstring& basePath);

// The library of one locale: the format's two "%s" replaced by the base path
// and the language code. Null when the code is unknown, the name longer than
// 273 characters or no path (a bare name would be searched for elsewhere), or
// the library does not load.
win::ModuleHandle_t LoadLangDLL(const std::wstring& nameFormat, const std::wstring& basePath,
                                glo::LocaleId_t locale);

}  // namespace afx
