#pragma once
// Skyferry's command line. The program takes no file names and no options of
// its own beyond these: "/?" or "/Help" ask for help (which it refuses),
// "/UsbUnitId <number>" names a unit to look for, "/s" and "/Silent" are
// accepted and read by nobody; any other flag is accepted as well. A flag
// begins with "/" or "-".

#include "GLO_Optional.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vy {

class CommandLineInfo_t {
public:
    CommandLineInfo_t() = default;

    // One argument, in order: a flag arrives without its leading "/" or "-".
    // "?" and "s" match exactly, the other flag names without regard to the
    // case of their ASCII letters, whatever the user's locale.
    void ParseParam(const std::wstring& parameter, bool isFlag, bool isLast);

    bool AreParametersSeen() const { return m_parametersSeen; }
    bool IsInvalid() const { return m_invalid; }
    bool IsHelpRequested() const { return m_helpRequested; }
    bool IsSilent() const { return m_silent; }
    // The unit id that followed "UsbUnitId".
    const glo::Optional_t<std::uint32_t>& GetUnitId() const { return m_unitId; }

private:
    void ParseFlag(const std::wstring& flag);
    void ParseWord(const std::wstring& word);

    bool m_parametersSeen = false;
    bool m_invalid = false;
    bool m_awaitingUnitId = false;
    bool m_helpRequested = false;
    glo::Optional_t<std::uint32_t> m_unitId;
    bool m_silent = false;
};

// Hands each argument (the program's name not included) to ParseParam the
// way the framework does: a leading "/" or "-" makes a flag and is cut off.
void ParseCommandLine(const std::vector<std::wstring>& arguments, CommandLineInfo_t& info);

}  // namespace vy
