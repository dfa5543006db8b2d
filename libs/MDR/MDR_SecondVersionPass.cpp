// The second-version pass: in place of the first version's city, street,
// region, country and point passes, the second version's sections in their
// order (the place level of countries or of states with their per-map
// records and street lists, the bit-packed sections 35 and 36, the bit lists
// 37 and 38, cities with their street lists, places, points, country pairs)
// and its copied blocks (the header text and section 42). A source with both
// place levels, or neither, is refused.

#include "MDR_Trimmer.h"

#include <algorithm>

namespace mdr {

// ------------------------------------------------------------ second version

void Trimmer_t::WriteSecondVersion(std::uint32_t& p) {
    // The place level is either countries (no regions) or states (no
    // countries).
    if (m_noRegions == m_noCountries) {
        throw Exception_t(__FILE__, __LINE__);
    }
    const bool countries = m_noRegions;
    auto list = [] { return std::make_unique<std::vector<std::uint32_t>>(); };
    m_temp.f = list();
    m_temp.g = list();
    SetSection(26, p, 0);
    if (countries) {
        for (int section : {23, 28, 21, 27}) SetSection(section, p, 0);
        SetNew16(308, 0);
        m_temp.d = std::make_unique<std::multimap<std::uint32_t, std::uint32_t>>();
        m_temp.m = list();
        m_temp.n = list();
        m_temp.o = list();
        m_temp.p = list();
        if (CollectCountries(true) != 0) throw Exception_t(__FILE__, __LINE__);
    } else {
        for (int section : {24, 29, 22, 25}) SetSection(section, p, 0);
        SetNew16(322, 0);
        m_temp.i = list();
        m_temp.j = list();
        m_temp.h = list();
        m_temp.e = std::make_unique<std::multimap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>>();
        m_temp.l = std::make_unique<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
        if (CollectRegions(true) != 0) throw Exception_t(__FILE__, __LINE__);
    }
    std::uint32_t size = WriteStreets(p, countries ? 7 : 6);
    SetSection(countries ? 22 : 21, p, size);
    p += size;
    ReportProgress(p);

    const auto bitSection = [&](std::uint32_t descriptor, std::uint32_t bits) {
        SetNew32(descriptor, p);
        SetNew32(descriptor + 4, bits);
        p += (bits + 7) / 8;
    };
    bitSection(526, WritePackedSection36(p));
    m_temp.t = list();
    bitSection(512, WritePackedSection35(p));
    ReportProgress(p);
    m_temp.r = list();
    m_temp.q = list();
    bitSection(554, WriteBitList38(p));
    ReportProgress(p);
    bitSection(540, WriteBitList37(p));
    ReportProgress(p);
    m_temp.t.reset();

    if (countries) {
        RenumberCountryPlaces();
    } else {
        RenumberStatePlaces();
    }
    m_secondVersionSize = BuildStreetPrefixes();
    std::uint32_t section5 = 0;
    const std::uint32_t section20 = WriteV2Cities(p, section5);
    SetSection(20, p, section20);
    SetNew16(294, 0);
    SetSection(5, p + section20, section5);
    p = std::max(p + section20 + section5, OutputPosition());
    ReportProgress(p);
    if (countries) {
        const auto [perMap, global] = WriteV2Countries(p);
        SetSection(24, p, perMap);
        SetSection(29, p + perMap, global);
        p = std::max(p + perMap + global, OutputPosition());
        ReportProgress(p);
        size = WriteCitiesByCountry(p);
        SetSection(25, p, size);
        p += size;
        ReportProgress(p);
        const std::uint32_t recordSize = New16(364);
        if (recordSize != 0 && BytesForValue(size / recordSize) != recordSize) {
            throw Exception_t(__FILE__, __LINE__);
        }
    } else {
        const auto [perMap, global] = WriteV2States(p);
        SetSection(23, p, perMap);
        SetSection(28, p + perMap, global);
        p = std::max(p + perMap + global, OutputPosition());
        ReportProgress(p);
        size = WriteCitiesByRegion(p);
        SetSection(27, p, size);
        p += size;
        ReportProgress(p);
    }
    WriteV2Points(p);
    if (countries) {
        size = WriteCountryPairs(p);
        SetNew32(644, p);
        SetNew32(648, size);
        p += size;
        ReportProgress(p);
    }
    m_temp.d.reset();
    m_temp.e.reset();
    for (Temporaries_t::List_t* held : {&m_temp.m, &m_temp.n, &m_temp.o, &m_temp.p, &m_temp.i, &m_temp.j, &m_temp.h,
                                        &m_temp.q, &m_temp.r, &m_temp.g}) {
        held->reset();
    }
    m_temp.l.reset();
    p += CopyHeaderText(p);
    ReportProgress(p);
    p += CopySection42(p);
    ReportProgress(p);
}

}  // namespace mdr
