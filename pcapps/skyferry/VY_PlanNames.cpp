/*
 * Turns the card build's verdict on a flight plan's file name into the wizard message that
 * explains it. A name is judged as UTF-8 bytes but shown as wide text, so both forms travel
 * together into the one function that maps the build's status to a message number and arguments.
 * The check of a single name and the check of a whole folder both go through it; the folder check
 * also compares the names with one another. No state is kept between calls.
 */
#include "VY_PlanNames.h"

#include "GLO_String.h"
#include "SYS_card_name.h"
#include "WIN_HostPath.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vy {

namespace {

constexpr std::uint32_t PlanNameTooLongText = 2093;
constexpr std::uint32_t PlanNameCharactersText = 2094;
constexpr std::uint32_t PlanNameReservedText = 2095;
constexpr std::uint32_t PlanNameUnusableText = 2096;
constexpr std::uint32_t PlanNameClashText = 2090;

// The card's folder of the plans, as the card build sees it.
constexpr const char* CardPlanFolderName = "fpl/";

std::string PlanNameUtf8(const std::wstring& text) { return win::HostPath(text).string(); }

// The characters one by one, each in quotes ("'" around a double quote),
// a control character by its code.
std::wstring ListRefusedCharacters(const std::wstring& characters) {
    // For the three characters ?, " and code 1 the result is "?" '"' U+0001, with one blank
    // between the entries.
    std::wstring list;
    for (const wchar_t c : characters) {
        if (!list.empty()) {
            list += L' ';
        }
        if (c < 0x20) {
            // Room for "U+001F", six characters and the terminator.
            wchar_t code[8];
            std::swprintf(code, std::size(code), L"U+%04X", static_cast<unsigned>(c));
            list += code;
        } else if (c == L'"') {
            list += L"'\"'";
        } else {
            list += std::wstring(L"\"") + c + L"\"";
        }
    }
    return list;
}

// The rule on a name as the card build gets it (UTF-8 bytes), with the
// name as the user sees it for the message.
std::optional<PlanNameRefusal_t> CheckCardPlanName(const std::string& name, const std::wstring& shown) {
    // Read only in the bad-characters case below.
    char bad[64];
    switch (SYS_card_name_check(CardPlanFolderName, name.c_str(), bad, sizeof bad)) {
    case SYS_CARD_NAME_OK: return std::nullopt;
    // The count is in bytes: ten "é" and ".fpl" give 24, not 14.
    case SYS_CARD_NAME_TOO_LONG: return PlanNameRefusal_t{PlanNameTooLongText, {shown, std::to_wstring(name.size())}};
    case SYS_CARD_NAME_BAD_CHARS:
        return PlanNameRefusal_t{PlanNameCharactersText,
                                 {shown, ListRefusedCharacters(glo::NarrowToWide(bad, glo::Utf8CodePage, true))}};
    case SYS_CARD_NAME_RESERVED:
        // The part before the first dot: "con.a.fpl" names "con", and a name without a dot is
        // given whole.
        return PlanNameRefusal_t{PlanNameReservedText, {shown, shown.substr(0, shown.find(L'.'))}};
    default: return PlanNameRefusal_t{PlanNameUnusableText, {shown}};
    }
}

}  // namespace

std::optional<PlanNameRefusal_t> CheckPlanName(const std::wstring& fileName) {
    return CheckCardPlanName(PlanNameUtf8(fileName), fileName);
}

bool PlanNamesClash(const std::wstring& a, const std::wstring& b) {
    return SYS_card_names_clash(PlanNameUtf8(a).c_str(), PlanNameUtf8(b).c_str()) != 0;
}

std::optional<PlanNameRefusal_t> FindRefusedPlanName(const std::wstring& planFolder) {
    std::vector<std::string> names;
    // With an error code the iterator doesn't throw: a failure ends the loop, and the names read
    // until then are still checked.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(PlanNameUtf8(planFolder), error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().native());
    }
    // Directory order is unspecified; sorting by bytes makes the same folder give the same
    // message.
    std::sort(names.begin(), names.end());
    for (auto name = names.begin(); name != names.end(); ++name) {
        const std::wstring shown = glo::NarrowToWide(*name, glo::Utf8CodePage, true);
        if (std::optional<PlanNameRefusal_t> refusal = CheckCardPlanName(*name, shown)) {
            return refusal;
        }
        // Only earlier names are compared, so each pair is met once and the later name is
        // reported: of "A.fpl" and "a.fpl" that is "a.fpl".
        for (auto other = names.begin(); other != name; ++other) {
            if (SYS_card_names_clash(other->c_str(), name->c_str()) != 0) {
                return PlanNameRefusal_t{PlanNameClashText, {shown}};
            }
        }
    }
    return std::nullopt;
}

}  // namespace vy
