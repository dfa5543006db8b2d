#pragma once
// Failures of the Palm desktop libraries.

#include "GLO_Exception.h"

namespace plm {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);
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
