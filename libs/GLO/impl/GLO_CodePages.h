#pragma once
// Conversion between wide text and one code page (private to the GLO module).

#include "GLO_String.h"

#include <optional>

namespace glo::impl {

// Encodes wide text; unmappable characters become '?'. Empty optional when the
// code page is unknown.
std::optional<std::string> Encode(std::wstring_view text, CodePage_t codePage);

struct Decoded_t {
    std::wstring text;
    bool valid = true;  // false when some bytes were invalid (replaced by U+FFFD)
};
// Empty optional when the code page is unknown.
std::optional<Decoded_t> Decode(std::string_view bytes, CodePage_t codePage);

}  // namespace glo::impl
