/*
 * Looks up, changes and bounds-checks the entries behind the route preferences. Remove, Contains
 * and Rename go through one of the two Find overloads, which scan the vector from the front and
 * compare names with SameName, so these three agree on what counts as a match. Access by index and
 * the factor accessors assert the index before touching storage.
 */
#include "WDB_RoutePreferences.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Locale.h"

#include <algorithm>

namespace wdb {

namespace {

bool SameName(const std::wstring& a, const std::wstring& b) {
    // Built on the first call and kept for the process, so a later change of the user's locale
    // does not alter how names match.
    static const glo::NoCaseCompare_t compare(win::UserDefaultLcid());
    return compare.Equal(a, b);
}

}  // namespace

RouteAreaAvoidancesIntf_t::Area_t RouteAreaAvoidances_t::Get(std::size_t index) const {
    GLO_ASSERT(index < m_areas.size());
    return m_areas[index];
}

std::vector<NamedAvoidance_t>::iterator RouteAvoidances_t::Find(const std::wstring& name) {
    return std::find_if(m_avoidances.begin(), m_avoidances.end(),
                        [&](const NamedAvoidance_t& avoidance) { return SameName(avoidance.name, name); });
}

std::vector<NamedAvoidance_t>::const_iterator RouteAvoidances_t::Find(const std::wstring& name) const {
    return std::find_if(m_avoidances.begin(), m_avoidances.end(),
                        [&](const NamedAvoidance_t& avoidance) { return SameName(avoidance.name, name); });
}

bool RouteAvoidances_t::Remove(const std::wstring& name) {
    const auto found = Find(name);
    if (found == m_avoidances.end()) {
        return false;
    }
    // Erases one entry only: with "Ferry" and "FERRY" stored, Remove("ferry") drops the first and
    // Contains("ferry") is still true.
    m_avoidances.erase(found);
    return true;
}

bool RouteAvoidances_t::Contains(const std::wstring& name) const { return Find(name) != m_avoidances.end(); }

void RouteAvoidances_t::Add(const std::wstring& name, std::uint32_t number, const geo::Position_t& start,
                            const geo::Position_t& end, const std::vector<geo::Position_t>& shape,
                            const RouteAvoidanceList_t& items) {
    m_avoidances.push_back(NamedAvoidance_t{name, number, start, end, shape, items});
}

std::wstring RouteAvoidances_t::GetName(std::size_t index) const {
    GLO_ASSERT(index < m_avoidances.size());
    return m_avoidances[index].name;
}

NamedAvoidance_t RouteAvoidances_t::Get(std::size_t index) const {
    GLO_ASSERT(index < m_avoidances.size());
    return m_avoidances[index];
}

bool RouteAvoidances_t::Rename(const std::wstring& oldName, const std::wstring& newName) {
    const auto found = Find(oldName);
    if (found == m_avoidances.end()) {
        return false;
    }
    // The new name is not checked against other entries. Renaming B to A in the list A, B gives A,
    // A, and a lookup of A then finds the older one.
    found->name = newName;
    return true;
}

void RoutePreferences_t::SetFactor(std::size_t index, double value) {
    GLO_ASSERT(index < FactorCount);
    m_factors[index] = value;
}

double RoutePreferences_t::GetFactor(std::size_t index) const {
    GLO_ASSERT(index < FactorCount);
    return m_factors[index];
}

}  // namespace wdb
