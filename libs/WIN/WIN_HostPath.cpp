#include "WIN_HostPath.h"

#include "GLO_String.h"

namespace win {

namespace {

// A byte that starts no valid UTF-8 sequence travels as the lone low surrogate
// U+DC00 + byte (U+DC80..U+DCFF). No valid UTF-8 decodes to a surrogate, so
// the mapping is one to one and HostPath(WidePath(bytes)) == bytes for any bytes.
constexpr char32_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at the start of bytes, 0 for none.
std::size_t ValidSequence(std::string_view bytes) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    }
    if (length == 0 || bytes.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

// Each reserved character becomes its byte again; the runs between are
// UTF-8.
std::filesystem::path HostPath(std::wstring_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const bool escape = i < path.size() && static_cast<char32_t>(path[i]) >= EscapeBase + 0x80 &&
                            static_cast<char32_t>(path[i]) <= EscapeBase + 0xFF;
        if (!escape && i < path.size()) {
            continue;
        }
        bytes += glo::WideToNarrow(path.substr(start, i - start), glo::Utf8CodePage);
        if (escape) {
            bytes += static_cast<char>(static_cast<char32_t>(path[i]) - EscapeBase);
        }
        start = i + 1;
    }
    return bytes;
}

std::wstring WidePath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::wstring wide;
    wide.reserve(bytes.size());
    std::size_t start = 0;
    std::size_t i = 0;
    while (i <= bytes.size()) {
        const std::size_t length = i < bytes.size() ? ValidSequence(std::string_view(bytes).substr(i)) : 0;
        if (length != 0) {
            i += length;
            continue;
        }
        // The valid run before i decodes as it stands.
        wide += glo::NarrowToWide(std::string_view(bytes).substr(start, i - start), glo::Utf8CodePage, false);
        if (i < bytes.size()) {
            wide += static_cast<wchar_t>(EscapeBase + static_cast<unsigned char>(bytes[i]));
        }
        start = ++i;
    }
    return wide;
}

}  // namespace win
