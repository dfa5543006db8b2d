#pragma once
// The 512-byte first block of an image: identity, geometry, dates and
// checksum, made from one of 15 size class templates.

#include <array>
#include <cstdint>
#include <string>

class IMG_BootRecord {
public:
    static constexpr int ClassCount = 15;
    using Block = std::array<std::uint8_t, 512>;

    explicit IMG_BootRecord(int sizeClass = 4);
    virtual ~IMG_BootRecord() = default;

    // The class's template; 37 outside 0-14.
    static Block Template(int sizeClass);
    // The largest image of the class, in 512-byte sectors.
    static std::uint32_t ClassSectors(int sizeClass);

    void Reset() { ApplyTemplate(4); }
    // Takes the block as it stands; 37 when no class holds its size.
    void Read(const std::uint8_t* block);
    // Another class keeping the user fields (descriptions, flags, dates,
    // version, part number, signature).
    void SetSizeClass(int sizeClass);
    int SizeClass() const { return m_sizeClass; }
    void SetGeometry(unsigned e2, std::uint16_t blockCount);

    const std::string& PartNumber() const { return m_partNumber; }
    void SetPartNumber(const char* text);
    const std::string& Description() const { return m_description; }
    void SetDescription(const char* text);
    double Version() const;
    void SetVersion(double version);
    // Which 0: the first date (0x22), 1: the second (0x20).
    void GetDate(int which, int& month, int& day, int& year) const;
    void SetDate(int which, int month, int day, int year);
    bool HeaderFlag() const { return (m_record[0x0E] & 1) != 0; }
    void SetHeaderFlag(bool on);
    bool IsDsd() const;
    void SetDsd(bool dsd);
    void StampCreation();
    std::uint32_t CreationTimeValue() const;
    double FormatVersion() const;
    std::uint32_t PositionValue() const;
    // Marks the format block and stores the position value.
    void SetPositionValue(std::uint32_t value);
    std::uint32_t HeaderSum() const;
    std::uint32_t Checksum() const;
    void SetChecksum(std::uint32_t value);

    unsigned HeaderSectors() const { return m_record[0x40]; }
    unsigned E1() const { return m_record[0x61]; }
    unsigned E2() const { return m_record[0x62]; }
    std::uint32_t BlockSize() const { return std::uint32_t{1} << (E1() + E2()); }
    std::uint16_t BlockCount() const;
    unsigned VersionMajor() const { return m_record[0x08]; }
    unsigned VersionMinor() const { return m_record[0x09]; }
    const Block& Bytes() const { return m_record; }

    static std::uint16_t PackDate(int month, int day, int year);

private:
    void ApplyTemplate(int sizeClass);
    void DecodeTexts();
    Block m_record{};
    int m_sizeClass = 4;
    std::string m_partNumber;
    std::string m_description;
};
