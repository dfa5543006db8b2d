#pragma once
// Failures of the Palm desktop libraries.

#include "GLO_Exception.h"

#include <cstdint>

namespace plm {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line);

protected:
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

// A library call that answered a result other than 0: "Error code: <code>".
class Error_t : public Exception_t {
public:
    Error_t(const char* file, unsigned line, std::int32_t code);
    std::int32_t GetCode() const { return m_code; }

private:
    std::int32_t m_code;
};

// A conduit manager call for a conduit failed, with its result code. Not a
// communications error: callers ask whether a conduit is registered.
class ConError_t : public glo::Exception_t {
public:
    ConError_t(const char* file, unsigned line, std::int32_t code);
    std::int32_t GetCode() const { return m_code; }

private:
    std::int32_t m_code;
};

// "CondMgr.dll" is missing.
class PalmMissing_t : public Exception_t {
public:
    PalmMissing_t(const char* file, unsigned line);
};

// "UserData.dll" is missing.
class UserDataMissing_t : public Exception_t {
public:
    UserDataMissing_t(const char* file, unsigned line);
};

// "InstAide.dll" is missing.
class InstaideMissing_t : public Exception_t {
public:
    InstaideMissing_t(const char* file, unsigned line);
};

}  // namespace plm
