#include "PLM_Libraries.h"

#include "GLO_Exception.h"

namespace plm {

// The desktop libraries and their stand-in come with the Palm layer; until
// then using them is a programming error.
Libraries_t::Libraries_t() { throw glo::Assert_t(__FILE__, __LINE__); }

Libraries_t::~Libraries_t() = default;

bool IsPalmDesktopInstalled() { throw glo::Assert_t(__FILE__, __LINE__); }

std::vector<std::wstring> GetHotSyncUserNames() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace plm
