#pragma once
// The field encodings the device data types share: optional floats, fixed
// and bounded texts, narrow names, the 8-byte blocks and positions. All
// little-endian, through the binary streams.

#include "BIN_Stream.h"
#include "GEO_Position.h"
#include "GLO_Optional.h"
#include "GLO_String.h"
#include "GLO_Time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iod {

// 1.0e25 (0x69045951) stands for an absent altitude, depth, proximity or
// temperature in the types that say so.
inline constexpr float AbsentFloat = 1.0e25f;
float ToDeviceFloat(const glo::Optional_t<double>& value);
glo::Optional_t<double> FromDeviceFloat(float value);
// A plain float of the older types: the value, 0 when absent. A value beyond
// the float range goes out as an infinity of its sign.
float ToPlainFloat(const glo::Optional_t<double>& value);

// The texts of the unit in the given code page: upper-cased in the locale,
// converted and cut to at most maxBytes bytes without splitting a character.
std::string EncodeText(const std::wstring& text, std::size_t maxBytes, glo::CodePage_t codePage,
                       glo::LocaleId_t locale);
// Received bytes: zero bytes dropped, converted leniently, then trailing
// spaces removed, then trailing underscores.
std::wstring DecodeText(const std::string& bytes, glo::CodePage_t codePage);
// At most maxBytes bytes of narrow text, never the start of a character
// without its end (UTF-8).
std::string CutNarrow(const std::string& text, std::size_t maxBytes, glo::CodePage_t codePage);

// Fixed text of n bytes in the user's ANSI code page and locale: written
// upper-cased, cut and padded with spaces; read as exactly n bytes. A failed
// read leaves the text unchanged.
void WriteFixedText(bin::ostream& out, const std::wstring& text, std::uint32_t n);
void ReadFixedText(bin::istream& in, std::wstring& text, std::uint32_t n);
// Bounded text of n bytes: at most n - 1 bytes and a zero byte; read up to
// and including a zero byte, but never more than n bytes.
void WriteBoundedText(bin::ostream& out, const std::wstring& text, std::uint32_t n);
void ReadBoundedText(bin::istream& in, std::wstring& text, std::uint32_t n);

// A database name as the narrow text of the user's ANSI code page.
std::string ToNarrowName(const std::wstring& name);
std::wstring ToWideName(const std::string& name);

// The subclass bytes: always eight on the wire. Writing writes the held bytes
// one by one; reading reads eight into a fresh block (eight 0xFF to start
// with) that replaces the held one only when all eight were read.
void WriteByteBlock(bin::ostream& out, const std::vector<std::uint8_t>& block);
void ReadByteBlock(bin::istream& in, std::vector<std::uint8_t>& block);
// Eight bytes: the first eight of the given ones, 0xFF for those missing.
std::vector<std::uint8_t> ToByteBlock(const std::vector<std::uint8_t>& bytes);
inline std::vector<std::uint8_t> DefaultByteBlock() { return std::vector<std::uint8_t>(8, 0xFF); }

// Device times: u32 seconds after 1989-12-31 00:00:00 UTC. A received time
// gives no time for 0, 0x7FFFFFFF and 0xFFFFFFFF, and also for a time the
// database cannot hold (after 2038), so that one record does not end a
// transfer. A database time before the epoch, or none, gives the caller's
// no-time value.
glo::Optional_t<glo::Time_t> ReceivedTime(std::uint32_t deviceTime);
std::uint32_t DeviceTime(const glo::Optional_t<glo::Time_t>& time, std::uint32_t noTime);

// Latitude then longitude, signed 32-bit semicircles.
class Position_t {
public:
    Position_t() = default;
    Position_t(std::int32_t latitude, std::int32_t longitude) : m_latitude(latitude), m_longitude(longitude) {}
    explicit Position_t(const geo::Position_t& position)
        : m_latitude(position.GetLatitude()), m_longitude(position.GetLongitude()) {}

    // Without altitude; glo::OutOfRange_t for a latitude beyond ±2^30.
    geo::Position_t ToGeoPosition() const { return geo::Position_t(m_latitude, m_longitude); }

    void Read(bin::istream& in);
    void Write(bin::ostream& out) const;

    std::int32_t GetLatitude() const { return m_latitude; }
    std::int32_t GetLongitude() const { return m_longitude; }

private:
    std::int32_t m_latitude = 0;
    std::int32_t m_longitude = 0;
};

}  // namespace iod
