/*
 * Turns database values into the bytes the unit's records hold and back: floats, upper-cased and
 * cut texts, byte blocks, times and positions. Text for writing goes through EncodeText and
 * CutNarrow, received text through DecodeText. The stream readers collect into a local value and
 * store it only while the stream is still good, so a failed read leaves the caller's value as it
 * was.
 */
#include "IOD_Encoding.h"

#include "GLO_Exception.h"
#include "IOA_TimeData.h"
#include "WIN_Encoding.h"
#include "WIN_Locale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace iod {

namespace {

// Doubles beyond the float range have no float of their own.
float ToFloat(double value) {
    // Casting a double outside the float range is undefined, so both ends are tested first; 1e39
    // becomes infinity. A NaN passes both tests and stays a NaN.
    constexpr double max = std::numeric_limits<float>::max();
    if (value > max) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -max) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace

float ToDeviceFloat(const glo::Optional_t<double>& value) { return value.IsSet() ? ToFloat(value.Get()) : AbsentFloat; }

glo::Optional_t<double> FromDeviceFloat(float value) {
    return value == AbsentFloat ? glo::Optional_t<double>() : glo::Optional_t<double>(value);
}

float ToPlainFloat(const glo::Optional_t<double>& value) { return value.IsSet() ? ToFloat(value.Get()) : 0.0f; }

std::string CutNarrow(const std::string& text, std::size_t maxBytes, glo::CodePage_t codePage) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte left out and exists because the text is longer than maxBytes.
    // With maxBytes 2, the bytes 61 C3 A9 give end 2, then 1 since A9 is a continuation byte, and
    // just 61 is kept.
    std::size_t end = maxBytes;
    if (codePage == glo::Utf8CodePage) {
        // The first byte left out continues a character: that character goes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    return text.substr(0, end);
}

std::string EncodeText(const std::wstring& text, std::size_t maxBytes, glo::CodePage_t codePage,
                       glo::LocaleId_t locale) {
    // The cut comes last because the limit counts converted bytes, not wide characters.
    return CutNarrow(glo::WStringToNarrow(glo::ToUpper(text, locale), codePage), maxBytes, codePage);
}

std::wstring DecodeText(const std::string& bytes, glo::CodePage_t codePage) {
    std::string kept;
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(kept), [](char c) { return c != '\0'; });
    std::wstring text = glo::TrimRight(glo::NarrowToWide(kept, codePage, true));
    // For an empty text, or one of nothing but underscores, the search gives npos, and npos + 1 is
    // 0, so the whole text is erased.
    text.erase(text.find_last_not_of(L'_') + 1);
    return text;
}

void WriteFixedText(bin::ostream& out, const std::wstring& text, std::uint32_t n) {
    const std::string bytes = EncodeText(text, n, win::UserAnsiCodePage(), win::UserDefaultLcid());
    out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    out.fill(' ', n - static_cast<std::uint32_t>(bytes.size()));
}

void ReadFixedText(bin::istream& in, std::wstring& text, std::uint32_t n) {
    std::string bytes(n, '\0');
    in.read(bytes.data(), n);
    if (in) {
        text = DecodeText(bytes, win::UserAnsiCodePage());
    }
}

void WriteBoundedText(bin::ostream& out, const std::wstring& text, std::uint32_t n) {
    // With n at 0, n - 1 would wrap to a huge limit.
    GLO_ASSERT(n > 0);
    out << EncodeText(text, n - 1, win::UserAnsiCodePage(), win::UserDefaultLcid());
}

void ReadBoundedText(bin::istream& in, std::wstring& text, std::uint32_t n) {
    std::string bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t byte = in.get();
        // The zero byte is consumed but not kept. Without one the loop ends after n bytes and the
        // next field starts there.
        if (!in || byte == 0) {
            break;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    if (in) {
        text = DecodeText(bytes, win::UserAnsiCodePage());
    }
}

std::string ToNarrowName(const std::wstring& name) { return glo::WStringToNarrow(name, win::UserAnsiCodePage()); }

std::wstring ToWideName(const std::string& name) { return glo::StringToWide(name, win::UserAnsiCodePage()); }

void WriteByteBlock(bin::ostream& out, const std::vector<std::uint8_t>& block) {
    bin::WriteBytes(block.begin(), block.end(), out);
}

void ReadByteBlock(bin::istream& in, std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> fresh = DefaultByteBlock();
    for (std::uint8_t& byte : fresh) {
        in >> byte;
    }
    if (in) {
        block = std::move(fresh);
    }
}

std::vector<std::uint8_t> ToByteBlock(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> block = DefaultByteBlock();
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

glo::Optional_t<glo::Time_t> ReceivedTime(std::uint32_t deviceTime) {
    try {
        return ioa::ToOptionalTime(deviceTime);
    } catch (const glo::OutOfRange_t&) {
        return glo::Optional_t<glo::Time_t>();
    }
}

std::uint32_t DeviceTime(const glo::Optional_t<glo::Time_t>& time, std::uint32_t noTime) {
    // The epoch test comes first because the result counts unsigned seconds from the epoch and
    // cannot express an earlier time.
    return time.IsSet() && time.Get() >= ioa::GetProtocolEpoch() ? ioa::FromTime(time.Get()) : noTime;
}

void Position_t::Read(bin::istream& in) {
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    in >> latitude >> longitude;
    if (in) {
        m_latitude = latitude;
        m_longitude = longitude;
    }
}

void Position_t::Write(bin::ostream& out) const { out << m_latitude << m_longitude; }

}  // namespace iod
