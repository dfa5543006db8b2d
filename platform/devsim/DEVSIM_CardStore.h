#pragma once
// The contents of a simulated card: a host file holding the card's raw bytes
// (NAND pages with their spare bytes, chip after chip). The file may be shorter
// than the card; every byte beyond its end is erased flash and reads 0xFF, so a
// blank card of any size is an empty file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace devsim {

class CardStore_t {
public:
    // Opens (and creates when missing) the card file for reading and writing.
    // Raises glo::Exception_t when it cannot.
    CardStore_t(const std::filesystem::path& file, std::uint64_t rawSize);
    ~CardStore_t();
    CardStore_t(const CardStore_t&) = delete;
    CardStore_t& operator=(const CardStore_t&) = delete;

    std::uint64_t GetRawSize() const { return m_rawSize; }

    // Bytes beyond the card's end read 0xFF too.
    void Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

    // Flash programming only clears bits. Programs the bytes in order and stops
    // before the first byte that would need a 0 bit set to 1; returns the count
    // programmed (count when all fit). Bytes beyond the card's end are dropped.
    std::size_t Program(std::uint64_t offset, const std::uint8_t* data, std::size_t count);

    // Sets a range to 0xFF (the part beyond the card's end is ignored).
    void Erase(std::uint64_t offset, std::uint64_t count);

    // Writes bytes as they are, without flash rules (factory contents).
    void Load(std::uint64_t offset, const std::uint8_t* data, std::size_t count);

    // The store keeps the file's length from its own writes and measures it
    // only when asked to: before anything else may have changed the file.
    void Remeasure();

private:
    std::uint64_t FileLength() const;  // measured now
    std::uint64_t Length() const;      // as known, measured when not
    // The bytes the file holds from offset on (at most count); the rest of
    // out is left as it is.
    std::size_t ReadHeld(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;
    // Writes at offset, the gap from the file's end (length) erased first.
    void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count, std::uint64_t length);
    void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count);
    void WriteRaw(std::uint64_t offset, const std::uint8_t* data, std::size_t count);

    int m_fd;
    std::uint64_t m_rawSize;
    std::filesystem::path m_file;
    mutable std::uint64_t m_length = 0;  // where the file ends, while m_lengthKnown
    mutable bool m_lengthKnown = false;
    std::vector<std::uint8_t> m_cells;       // what a program reads before it writes
};

}  // namespace devsim
