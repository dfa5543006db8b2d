#include "AFX_LanguageResources.h"

#include "GLO_Exception.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "impl/AFX_LanguageResources.h"
#include "WIN_HostPath.h"

#include <dlfcn.h>

#include <cstdio>


namespace afx {

namespace {

constexpr std::size_t kMaxFileName = 273;

// The format with each "%s" replaced by the next argument and "%%" by "%";
// false for any other directive or a missing argument.
bool ApplyFormat(const std::wstring& format, const std::vector<std::wstring>& arguments, std::wstring& out) {
    out.clear();
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
        } else if (i + 1 < format.size() && format[i + 1] == L's' && next < arguments.size()) {
            out += arguments[next++];
        } else {
            return false;
        }
        ++i;
    }
    return true;
}

// A library that lacks some resources still serves (the program's own fill
// in), but whoever installed it learns once that it is incomplete.
void TellGaps() {
    const win::ResourceGaps_t gaps = win::FindResourceGaps();
    if (gaps.texts == 0 && gaps.others == 0) {
        return;
    }
    std::fprintf(stderr, "%s lacks %zu texts and %zu other resources of this version; the program's own are used\n",
                 glo::WideToNarrow(win::GetResourceModuleFileName(), glo::Utf8CodePage).c_str(), gaps.texts,
                 gaps.others);
}

}  // namespace

namespace impl {

std::vector<glo::LocaleId_t> LanguageOrder(glo::LocaleId_t userLanguage, glo::LocaleId_t systemLanguage) {
    return win::ResourceLanguageOrder(userLanguage, systemLanguage);
}

std::wstring LanguageCode(glo::LocaleId_t locale) { return win::ResourceLanguageCode(locale); }

bool LoadLanguageResources(win::ModuleHandle_t& library, const std::function<std::wstring()>& basePath,
                           const std::function<void(const std::wstring&)>& showError) {
    try {
        library = LoadLangResourceDLL(L"%s%s.so", basePath());
        if (win::SetResourceModule(library)) {
            TellGaps();
            return true;
        }
        showError(L"Incorrect language dll file.  Please reinstall " + win::ApplicationInfo_t::Get().GetProductName() +
                  L".");
        return false;
    } catch (...) {
        // Whatever went wrong on the way: the program cannot go on.
        showError(
            L"There was an error initializing this Vorlix application.\n"
            L"Please contact Customer Support for assistance.");
        return false;
    }
}

std::wstring ProgramBasePath() { return win::GetModuleDirectory() + win::ApplicationInfo_t::Get().GetProductName(); }

}  // namespace impl

bool LoadLanguageResources(win::ModuleHandle_t& library) {
    return impl::LoadLanguageResources(library, impl::ProgramBasePath, impl::ShowErrorMessage);
}

win::ModuleHandle_t LoadLangResourceDLL(const std::wstring& nameFormat, const std::wstring& basePath) {
    for (const glo::LocaleId_t locale :
         impl::LanguageOrder(win::GetUserDefaultUILanguage(), win::GetSystemDefaultUILanguage())) {
        if (win::ModuleHandle_t library = LoadLangDLL(nameFormat, basePath, locale)) {
            return library;
        }
    }
    return nullptr;
}

win::ModuleHandle_t LoadLangDLL(const std::wstring& nameFormat, const std::wstring& basePath,
                                glo::LocaleId_t locale) {
    const std::wstring code = impl::LanguageCode(locale);
    std::wstring name;
    if (code.empty() || !ApplyFormat(nameFormat, {basePath, code}, name) || name.size() > kMaxFileName ||
        name.find(L'/') == std::wstring::npos) {
        return nullptr;
    }
    // Local binding: the library's symbols never stand in for the program's.
    return ::dlopen(win::HostPath(name).string().c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace afx
