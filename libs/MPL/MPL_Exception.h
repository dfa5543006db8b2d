#pragma once
// The map library's exceptions, and the check that turns a result of the map
// reader into one.

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace mpl {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message);

protected:
    Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId);
};

class MapException_t : public Exception_t {
public:
    MapException_t(const char* file, unsigned line, const std::wstring& message);
};

// A failed call of the map reader. The message ends with "Error code: N\n";
// the sub-id is N.
class MdbException_t : public Exception_t {
public:
    MdbException_t(const char* file, unsigned line, std::int32_t code, const std::wstring& message);

    std::int32_t GetCode() const { return m_code; }

private:
    std::int32_t m_code;
};

// Raises MdbException_t at the caller's place unless the code is tolerated:
// tolerance 1 lets 0, 3 and 4 pass, tolerance 2 everything but 1, any other
// tolerance only 0. A map number other than 0 is named in the message.
void CheckMdbResult(std::int32_t code, const char* file, unsigned line, std::int32_t tolerance,
                    std::uint32_t mapNumber);

}  // namespace mpl

#define MPL_CHECK_MDB(code, tolerance, mapNumber) \
    ::mpl::CheckMdbResult((code), __FILE__, __LINE__, (tolerance), (mapNumber))
