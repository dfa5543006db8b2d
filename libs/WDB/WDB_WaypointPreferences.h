#pragma once
// The user's waypoint settings, kept in the registry below the program's
// settings key in "Waypoint": the prefix and the maximum length of new
// waypoint names (every database is created with them), a default symbol and
// display mode, and an option flag. Numbers are stored as 4 bytes of type 3
// (binary). Values that are missing, of another type or out of range take
// their defaults, which are written back at once.

#include "WDB_Waypoint.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"

#include <cstdint>
#include <string>

namespace wdb {

class WaypointPreferences_t {
public:
    // The option flag's two values; the program reads and checks it, nothing uses it.
    enum Choices_t : std::uint32_t { Choice0 = 0, Choice1 = 1 };

    static constexpr Symbol_t DefaultSymbol = SymbolFlagBlue;
    static constexpr DisplayMode_t DefaultDisplay = DisplaySymbolAndName;
    static constexpr Choices_t DefaultOptions = Choice1;
    static constexpr std::uint32_t DefaultNameLength = 32;
    // A database needs more than 2; longer than this is taken for damage.
    static constexpr std::uint32_t LongestNameLength = 255;

    // The program's own, built on first use (safely from any thread).
    static WaypointPreferences_t& Instance();

    // The values of "Waypoint" below the parent key, created when missing.
    explicit WaypointPreferences_t(const win::RegKey_t& parent);

    const win::RegValue_t<std::wstring>& GetName() const { return m_name; }
    const win::RegValue_t<Symbol_t>& GetSymbol() const { return m_symbol; }
    const win::RegValue_t<DisplayMode_t>& GetDisplay() const { return m_display; }
    const win::RegValue_t<Choices_t>& GetOptions() const { return m_options; }
    const win::RegValue_t<unsigned int>& GetNameLength() const { return m_nameLength; }

    // What database creators pass: the name without trailing blanks, and the
    // length.
    std::wstring GetNamePrefix() const;
    std::uint32_t GetMaxNameLength() const { return m_nameLength.GetValue(); }

private:
    win::RegKey_t m_key;
    win::RegValue_t<std::wstring> m_name;
    win::RegValue_t<Symbol_t> m_symbol;
    win::RegValue_t<DisplayMode_t> m_display;
    win::RegValue_t<Choices_t> m_options;
    win::RegValue_t<unsigned int> m_nameLength;
};

}  // namespace wdb
