#pragma once
// Registry values of a fixed type bound to a key and a value name, cached in
// an optional. How each type is stored:
//
//   bool                               REG_BINARY, 1 byte (0 false, 1 true)
//   unsigned short                     REG_BINARY, 2 bytes
//   int, unsigned int, enumerations    REG_BINARY, 4 bytes
//   unsigned long                      REG_DWORD, 4 bytes (a larger value is
//                                      glo::OutOfRange_t)
//   glo::TimeSpan_t                    REG_BINARY, 8 bytes: its seconds as a double
//   win::Rect_t                        REG_BINARY, 16 bytes: left, top, right, bottom
//   std::wstring                       REG_SZ
//
// Binary values are little-endian. A fixed-size value is accepted only with
// exactly its registry type and size.

#include "GLO_Optional.h"
#include "GLO_NumericCast.h"
#include "GLO_TimeSpan.h"
#include "WIN_Rect.h"
#include "WIN_RegKey.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace win {

namespace impl {

template <std::size_t Size>
void PutLittleEndian(std::uint64_t value, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < Size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <std::size_t Size>
std::uint64_t GetLittleEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < Size; ++i) {
        value |= std::uint64_t(bytes[i]) << (8 * i);
    }
    return value;
}

// Registry type, size and byte form of a value type.
template <typename T, typename Enable = void>
struct RegCodec_t;

template <>
struct RegCodec_t<bool> {
    static constexpr std::uint32_t type = RegBinary;
    static constexpr std::uint32_t size = 1;
    static void Encode(bool value, std::uint8_t* bytes) { bytes[0] = value ? 1 : 0; }
    static bool Decode(const std::uint8_t* bytes) { return bytes[0] != 0; }
};

// unsigned short, int and unsigned int, stored in their own width.
template <typename T>
struct RegCodec_t<T, std::enable_if_t<std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
                                      std::is_same_v<T, unsigned int>>> {
    static constexpr std::uint32_t type = RegBinary;
    static constexpr std::uint32_t size = sizeof(T);
    static void Encode(T value, std::uint8_t* bytes) {
        PutLittleEndian<sizeof(T)>(static_cast<std::make_unsigned_t<T>>(value), bytes);
    }
    static T Decode(const std::uint8_t* bytes) {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(GetLittleEndian<sizeof(T)>(bytes)));
    }
};

template <typename T>
struct RegCodec_t<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr std::uint32_t type = RegBinary;
    static constexpr std::uint32_t size = 4;
    static void Encode(T value, std::uint8_t* bytes) {
        PutLittleEndian<4>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)), bytes);
    }
    static T Decode(const std::uint8_t* bytes) {
        return static_cast<T>(static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian<4>(bytes))));
    }
};

// "unsigned long" of the program's 32-bit origin.
template <>
struct RegCodec_t<unsigned long> {
    static constexpr std::uint32_t type = RegDword;
    static constexpr std::uint32_t size = 4;
    static void Encode(unsigned long value, std::uint8_t* bytes) {
        std::uint32_t dword = 0;
        glo::NarrowToULong(value, dword, __FILE__, __LINE__);
        PutLittleEndian<4>(dword, bytes);
    }
    static unsigned long Decode(const std::uint8_t* bytes) { return GetLittleEndian<4>(bytes); }
};

template <>
struct RegCodec_t<glo::TimeSpan_t> {
    static constexpr std::uint32_t type = RegBinary;
    static constexpr std::uint32_t size = 8;
    static void Encode(const glo::TimeSpan_t& value, std::uint8_t* bytes) {
        const double seconds = value.GetSeconds();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        PutLittleEndian<8>(bits, bytes);
    }
    static glo::TimeSpan_t Decode(const std::uint8_t* bytes) {
        const std::uint64_t bits = GetLittleEndian<8>(bytes);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return glo::TimeSpan_t(seconds);
    }
};

template <>
struct RegCodec_t<Rect_t> {
    static constexpr std::uint32_t type = RegBinary;
    static constexpr std::uint32_t size = 16;
    static void Encode(const Rect_t& value, std::uint8_t* bytes) {
        const std::int32_t sides[] = {value.left, value.top, value.right, value.bottom};
        for (std::size_t i = 0; i < 4; ++i) {
            PutLittleEndian<4>(static_cast<std::uint32_t>(sides[i]), bytes + 4 * i);
        }
    }
    static Rect_t Decode(const std::uint8_t* bytes) {
        const auto side = [&](std::size_t i) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian<4>(bytes + 4 * i)));
        };
        return Rect_t{side(0), side(1), side(2), side(3)};
    }
};

template <typename T>
T ReadRegValue(const RegKey_t& key, const std::wstring& name) {
    std::uint8_t bytes[RegCodec_t<T>::size];
    key.QueryValue(name, RegCodec_t<T>::type, bytes, RegCodec_t<T>::size);
    return RegCodec_t<T>::Decode(bytes);
}

template <>
inline std::wstring ReadRegValue<std::wstring>(const RegKey_t& key, const std::wstring& name) {
    return key.QueryString(name);
}

template <typename T>
void WriteRegValue(const RegKey_t& key, const std::wstring& name, const T& value) {
    std::uint8_t bytes[RegCodec_t<T>::size];
    RegCodec_t<T>::Encode(value, bytes);
    key.SetValue(name, RegCodec_t<T>::type, bytes, RegCodec_t<T>::size);
}

template <>
inline void WriteRegValue<std::wstring>(const RegKey_t& key, const std::wstring& name, const std::wstring& value) {
    key.SetString(name, value);
}

}  // namespace impl

// A value read once when it is bound. It keeps its own copy of the key, so it
// may outlive the RegKey_t it was built from.
template <typename T>
class ConstRegValue_t {
public:
    // Reads the value at once; a missing value leaves the cache empty, one of
    // the wrong type or size throws win::RegError_t.
    ConstRegValue_t(const RegKey_t& key, const std::wstring& valueName) : m_key(key), m_name(valueName) { Load(); }
    virtual ~ConstRegValue_t() = default;

    // The cached value; win::RegException_t "Reg name: '\<name>'; " when the
    // cache is empty.
    const T& GetValue() const {
        if (!m_value.IsSet()) {
            throw RegException_t(__FILE__, __LINE__, L"\\" + m_name);
        }
        return m_value.Get();
    }
    bool IsSet() const { return m_value.IsSet(); }
    const glo::Optional_t<T>& GetCache() const { return m_value; }
    const RegKey_t& GetKey() const { return m_key; }
    const std::wstring& GetName() const { return m_name; }

protected:
    struct Unloaded_t {};
    ConstRegValue_t(const RegKey_t& key, const std::wstring& valueName, Unloaded_t) : m_key(key), m_name(valueName) {}

    void Load() {
        if (m_key.HasValue(m_name)) {
            m_value = impl::ReadRegValue<T>(m_key, m_name);
        }
    }
    void Write() const { impl::WriteRegValue<T>(m_key, m_name, m_value.Get()); }

    RegKey_t m_key;
    std::wstring m_name;
    glo::Optional_t<T> m_value;
};

// A writable value with an optional default. After construction the registry
// holds the current value: a missing value with a default is created with it,
// one of the wrong type or size is replaced by the default (without a default
// the construction throws), and a missing value without default stays missing.
// It writes only when built, in Set and in Store; its destructor writes nothing.
template <typename T>
class RegValue_t : public ConstRegValue_t<T> {
public:
    RegValue_t(const RegKey_t& key, const std::wstring& valueName,
               const glo::Optional_t<T>& defaultValue = glo::Optional_t<T>())
        : ConstRegValue_t<T>(key, valueName, typename ConstRegValue_t<T>::Unloaded_t()), m_default(defaultValue) {
        this->m_value = m_default;
        try {
            this->Load();
        } catch (const RegException_t&) {
            if (!m_default.IsSet()) {
                throw;
            }
            this->m_value = m_default;
        }
        if (this->m_value.IsSet()) {
            this->Write();
        }
    }

    void Set(const T& value) {
        this->m_value = value;
        this->Write();
    }
    // Writes the cached value when there is one.
    void Store() {
        if (this->m_value.IsSet()) {
            this->Write();
        }
    }
    const glo::Optional_t<T>& GetDefault() const { return m_default; }

private:
    glo::Optional_t<T> m_default;
};

}  // namespace win
