#pragma once
// The work of a trim run: which locations the chosen maps keep (every point
// on a chosen map, whatever a kept location refers to, every area of a
// country that keeps something), and the new subfile written from them.

#include "TRF_Records.h"
#include "TRF_Writer.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace trf {

// (percent, user value) -> false to stop the run.
using Progress_t = std::function<bool(int percent, int user)>;

// Countries ordered by country code, table number and extended code.
struct CountryLess_t {
    bool operator()(const MDB_trf_country_type& a, const MDB_trf_country_type& b) const;
};

class TRF_TrimmerBackEnd_t {
public:
    explicit TRF_TrimmerBackEnd_t(MDB_trf_type& trf);
    virtual ~TRF_TrimmerBackEnd_t();
    TRF_TrimmerBackEnd_t(const TRF_TrimmerBackEnd_t&) = delete;
    TRF_TrimmerBackEnd_t& operator=(const TRF_TrimmerBackEnd_t&) = delete;

    // Writes the trimmed subfile to the path (chosen: sorted map ids), or
    // nothing when no point is kept; trf::Abort_t when the progress answers
    // false.
    void Run(const std::filesystem::path& path, std::vector<std::uint32_t> chosen, Progress_t progress, int user);

    bool IsEmptyResult() const { return m_emptyResult; }

private:
    template <typename Location_t>
    struct Table_t {
        MDB_trf_country_type country;
        // By location id; the records stay where they are while others
        // join, so the info records may point at them.
        std::map<std::uint16_t, Location_t> records;
    };
    template <typename Location_t>
    using Tables_t = std::map<MDB_trf_country_type, Table_t<Location_t>, CountryLess_t>;
    template <typename Info_t>
    using InfoLists_t = std::map<MDB_trf_country_type, std::deque<Info_t>, CountryLess_t>;

    struct Item_t {
        std::int64_t index;
        int kind;
        InfoTableRecord_t* point;
        InfoTableRoadRecord_t* road;
        const MDB_trf_country_type* country;
    };

    // Fetches every country; their tables must follow one another.
    void ReadCountries();
    void Scan();
    void TryStartPoint(const MDB_trf_country_type& country, std::uint32_t index);
    void WorkOff(const Item_t& item);
    LocationRecord_t* AddPoint(const MDB_trf_country_type& country, std::int64_t index);
    RoadRecord_t* AddRoad(const MDB_trf_country_type& country, std::int64_t index);
    AreaRecord_t* AddArea(const MDB_trf_country_type& country, std::int64_t index);
    void PushReferences(const MDB_trf_country_type& country, InfoTableRecord_t& info);
    InfoTableRecord_t& AppendToRun(InfoTableRecord_t&& info);

    // Everything but the final flush, close and rename.
    void Write(TRF_Writer_t& writer);
    void AllAreas();
    void Renumber();
    MDB_trf_country_type& NewCountry(std::uint16_t source_index);
    Counts_t NewCounts(const MDB_trf_country_type& key) const;
    std::uint32_t WriteCountryRecord(TRF_Writer_t& writer, const MDB_trf_country_type& country,
                                     const Header_t& header);

    void Report();
    void Clear();

    MDB_trf_type& m_trf;
    Tables_t<LocationRecord_t> m_points;
    Tables_t<AreaRecord_t> m_areas;
    Tables_t<RoadRecord_t> m_roads;
    // Info records in deques: their addresses hold while more are added.
    std::map<std::uint32_t, std::deque<InfoTableRecord_t>> m_runs;
    InfoLists_t<InfoTableRoadRecord_t> m_roadInfos;
    InfoLists_t<InfoTableAreaRecord_t> m_areaInfos;
    LabelSet_t m_labels;
    std::vector<MDB_trf_country_type> m_newCountries;
    int m_user = 0;
    Progress_t m_progress;
    // The source's countries in table order.
    std::vector<MDB_trf_country_type> m_countries;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
    bool m_emptyResult = true;

    std::vector<std::uint32_t> m_ids;
    std::vector<std::uint32_t> m_chosen;
    std::deque<Item_t> m_stack;
};

}  // namespace trf
