#include "VY_CommandLineInfo.h"

#include "GLO_String.h"

#include <limits>
#include <sstream>

namespace vy {

namespace {

// The flags' names are ASCII: compared without the user's locale, in which
// a letter's other case may be another letter (Turkish "I" and "i").
bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return glo::EqualAsciiNoCase(a, b); }

// The leading decimal number of the text ("+" allowed, blanks before it
// skipped); nothing when none can be read. The unit id is a 32-bit value, so
// a larger number cannot be read either.
glo::Optional_t<std::uint32_t> ReadUnitId(const std::wstring& text) {
    std::wistringstream stream(text);
    unsigned long long value = 0;
    if (!(stream >> value) || value > std::numeric_limits<std::uint32_t>::max()) {
        return glo::Optional_t<std::uint32_t>();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

void CommandLineInfo_t::ParseParam(const std::wstring& parameter, bool isFlag, bool /*isLast*/) {
    m_parametersSeen = true;
    if (isFlag) {
        ParseFlag(parameter);
    } else {
        ParseWord(parameter);
    }
    // "UsbUnitId" as the last argument is no error: it simply names no unit.
}

void CommandLineInfo_t::ParseFlag(const std::wstring& flag) {
    // A flag where the unit id should be (a negative number among them)
    // breaks the grammar, yet still counts as the flag it is.
    if (m_awaitingUnitId) {
        m_invalid = true;
    }
    if (flag == L"?" || EqualNoCase(flag, L"Help")) {
        m_helpRequested = true;
    } else if (EqualNoCase(flag, L"UsbUnitId")) {
        m_awaitingUnitId = true;
    } else if (flag == L"s" || EqualNoCase(flag, L"Silent")) {
        m_silent = true;
    }
}

void CommandLineInfo_t::ParseWord(const std::wstring& word) {
    if (!m_awaitingUnitId || m_unitId.IsSet()) {
        m_invalid = true;
        return;
    }
    m_awaitingUnitId = false;
    const glo::Optional_t<std::uint32_t> unitId = ReadUnitId(word);
    if (unitId.IsSet()) {
        m_unitId = unitId;
    } else {
        m_invalid = true;
    }
}

void ParseCommandLine(const std::vector<std::wstring>& arguments, CommandLineInfo_t& info) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const bool isFlag = !argument.empty() && (argument[0] == L'/' || argument[0] == L'-');
        info.ParseParam(isFlag ? argument.substr(1) : argument, isFlag, i + 1 == arguments.size());
    }
}

}  // namespace vy
