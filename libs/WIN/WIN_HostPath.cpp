#include "WIN_HostPath.h"

#include "GLO_String.h"

namespace win {

std::filesystem::path HostPath(std::wstring_view path) { return glo::WideToNarrow(path, glo::Utf8CodePage); }

std::wstring WidePath(const std::filesystem::path& path) {
    return glo::NarrowToWide(path.native(), glo::Utf8CodePage, true);
}

}  // namespace win
