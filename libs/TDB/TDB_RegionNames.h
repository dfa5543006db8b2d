#pragma once
// The names of a product's regions ("R" record) and sub-regions ("S" record).

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace bin {
class istream;
}

namespace tdb {

class RegionNames_t {
public:
    using Names_t = std::map<std::uint8_t, std::wstring>;

    RegionNames_t() = default;
    RegionNames_t(const RegionNames_t&) = default;
    RegionNames_t& operator=(const RegionNames_t&) = default;
    virtual ~RegionNames_t() = default;

    // Replaces the names with those of the next record, which must be an "R"
    // record (glo::Exception_t); a number named twice keeps its first name.
    // Does nothing on a failed stream; a record the stream cannot deliver
    // whole is left unread, with the stream failed.
    virtual void Read(bin::istream& product);

    const Names_t& GetNames() const { return m_names; }

private:
    Names_t m_names;
};

class SubRegionNames_t {
public:
    using Names_t = std::map<std::pair<std::uint8_t, std::uint8_t>, std::wstring>;

    SubRegionNames_t() = default;
    SubRegionNames_t(const SubRegionNames_t&) = default;
    SubRegionNames_t& operator=(const SubRegionNames_t&) = default;
    virtual ~SubRegionNames_t() = default;

    // As RegionNames_t::Read, for an "S" record of (first, second, name).
    virtual void Read(bin::istream& product);

    const Names_t& GetNames() const { return m_names; }

private:
    Names_t m_names;
};

}  // namespace tdb
