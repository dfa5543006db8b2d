/*
 * Decides whether the paths and names in a description stay on its unit, and rewrites paths into
 * one form. CheckUnitPaths walks the description and puts its paths through CheckPath and its
 * names through CheckName, which throw by way of Refuse. UnitPathOf only decodes and normalises
 * without testing anything, so a description must have passed CheckUnitPaths before its paths are
 * used.
 */
#include "impl/DVX_UnitPaths.h"

#include "DVX_Exception.h"
#include "RAPX1_AppPathExtension.h"
#include "XML_Uri.h"

#include <vector>

namespace dvx::impl {

namespace {

bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::vector<std::wstring> Steps(const std::wstring& path) {
    // Starts with one empty step, so there is always a last one to append to. "/a/" gives "", "a"
    // and "", and an empty path gives one empty step.
    std::vector<std::wstring> steps(1);
    for (const wchar_t c : path) {
        if (IsPathSeparator(c)) {
            steps.emplace_back();
        } else {
            steps.back() += c;
        }
    }
    return steps;
}

bool HasParentStep(const std::wstring& path) {
    for (const std::wstring& step : Steps(path)) {
        // Only a whole step counts: "a..b" and "..." are ordinary names.
        if (step == L"..") {
            return true;
        }
    }
    return false;
}

bool HasForbiddenCharacter(const std::wstring& text) {
    // The length is given because a plain literal would end at the NUL and leave only ":" to
    // search for.
    return text.find_first_of(std::wstring(L":\0", 2)) != std::wstring::npos;
}

// The decoding ends a path at an escaped NUL, which would hide what follows.
bool HasEscapedNul(const std::wstring& uri) { return uri.find(L"%00") != std::wstring::npos; }

[[noreturn]] void Refuse(const wchar_t* element, const std::wstring& text) {
    throw InvalidVorlixDeviceFile_t(__FILE__, __LINE__,
                                    std::wstring(L"The path of \"") + element + L"\" leaves the device: \"" + text +
                                        L"\"");
}

void CheckPath(const wchar_t* element, const xml::String_t& uri, int codePage) {
    const std::wstring raw = uri.Get();
    // Both forms are tested, since an escaped ".." shows only after decoding.
    if (!IsUnitPath(raw, xml::UriToPath(uri, codePage))) {
        Refuse(element, raw);
    }
}

void CheckName(const wchar_t* element, const std::wstring& name) {
    if (!IsUnitName(name)) {
        Refuse(element, name);
    }
}

template <typename Optional>
void CheckOptionalPath(const wchar_t* element, const Optional& uri, int codePage) {
    // An unset path or name passes: there is nothing to check, and the reader puts its caller's
    // default in its place.
    if (uri.IsSet()) {
        CheckPath(element, uri.Get(), codePage);
    }
}

template <typename Optional>
void CheckOptionalName(const wchar_t* element, const Optional& name) {
    if (name.IsSet()) {
        CheckName(element, name.Get().Get());
    }
}

}  // namespace

bool IsUnitPath(const std::wstring& raw, const std::wstring& decoded) {
    if (HasForbiddenCharacter(raw) || HasForbiddenCharacter(decoded) || HasEscapedNul(raw)) {
        return false;
    }
    // Two leading separators of either kind, also mixed as in "/\host", would name another root.
    // Doubled separators further on are harmless and are dropped by NormaliseUnitPath.
    if (decoded.size() >= 2 && IsPathSeparator(decoded[0]) && IsPathSeparator(decoded[1])) {
        return false;
    }
    return !HasParentStep(raw) && !HasParentStep(decoded);
}

bool IsUnitName(const std::wstring& name) {
    if (name == L"." || name == L"..") {
        return false;
    }
    return name.find_first_of(std::wstring(L"/\\:\0", 4)) == std::wstring::npos;
}

std::wstring NormaliseUnitPath(const std::wstring& decoded) {
    // "\Roamly\.\GPX\\" becomes "/Roamly/GPX/": the leading separator is kept as "/", the "." and
    // the empty steps are skipped, and one trailing "/" is put back. ".." is not resolved here.
    const std::vector<std::wstring> steps = Steps(decoded);
    std::wstring path;
    if (!decoded.empty() && IsPathSeparator(decoded.front())) {
        path += L'/';
    }
    bool first = true;
    for (const std::wstring& step : steps) {
        if (step.empty() || step == L".") {
            continue;
        }
        if (!first) {
            path += L'/';
        }
        path += step;
        first = false;
    }
    // Once a step was written the text cannot be empty, so back() is valid. A path of separators
    // alone, such as "/", already has its single "/" and gets no second one.
    if (!first && IsPathSeparator(decoded.back())) {
        path += L'/';
    }
    return path;
}

std::wstring UnitPathOf(const xml::String_t& uri, int codePage) {
    return NormaliseUnitPath(xml::UriToPath(uri, codePage));
}

template <int V>
void CheckUnitPaths(const mstor::Device_t<V>& device, int codePage) {
    if (device.MassStorageMode.IsSet()) {
        for (const auto& dataType : device.MassStorageMode.Get().DataType) {
            for (const auto& file : dataType.File) {
                CheckOptionalPath(L"Path", file.Location.Path, codePage);
                CheckOptionalName(L"BaseName", file.Location.BaseName);
                CheckName(L"FileExtension", file.Location.FileExtension.Get());
            }
        }
        for (const auto& update : device.MassStorageMode.Get().UpdateFile) {
            CheckOptionalPath(L"Path", update.Path, codePage);
            CheckOptionalName(L"FileName", update.FileName);
        }
    }
    // Stands outside the mass storage test, so the application path is checked for a device
    // without mass storage too.
    if (device.Model.Extensions.IsSet()) {
        for (const xml::WildcardPtr_t& extension : device.Model.Extensions.Get().Elements) {
            if (extension.Is<rapx1::AppPathExtension_t>()) {
                CheckPath(L"AppPathExtension", extension.As<rapx1::AppPathExtension_t>().Path, codePage);
            }
        }
    }
}

// The template's body is visible in this source only, so each schema version in use needs its
// instantiation here.
template void CheckUnitPaths<1>(const mstor::Device_t<1>& device, int codePage);
template void CheckUnitPaths<2>(const mstor::Device_t<2>& device, int codePage);

}  // namespace dvx::impl
