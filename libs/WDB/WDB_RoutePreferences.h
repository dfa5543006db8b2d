/*
 * Declares three abstract interfaces, for avoided areas, avoided roads and the preferences as a
 * whole, each with one implementation that keeps its data in plain members. RoutePreferences_t
 * owns one list of each kind and hands them out by reference, so callers edit the lists in place
 * through the interfaces. The two lists differ in reach: areas are read by index only, while roads
 * can also be found, removed and renamed by name. There is no locking here, so threads that share
 * an object must coordinate changes themselves.
 */
#pragma once
// Route preferences with the areas and the named roads a route is to avoid.
// The values are carried between files and devices without interpretation.

#include "GEO_Box.h"
#include "GEO_Position.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wdb {

// A single area cannot be taken out through this interface. To drop one, read the others with Get,
// call Clear and add them again. The interface holds no data, so assigning through two interface
// references copies no areas.
class RouteAreaAvoidancesIntf_t {
public:
    using Area_t = std::pair<std::wstring, geo::Box_t>;

    virtual ~RouteAreaAvoidancesIntf_t() = default;
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    // The index must be below the count.
    virtual Area_t Get(std::size_t index) const = 0;
    virtual void Add(const std::wstring& name, const geo::Box_t& box) = 0;
    virtual std::size_t Count() const = 0;
};

// Keeps the areas in the order they were added, and that order is the index order. Add compares
// nothing, so the same name or box may appear more than once.
class RouteAreaAvoidances_t : public RouteAreaAvoidancesIntf_t {
public:
    void Clear() override { m_areas.clear(); }
    bool IsEmpty() const override { return m_areas.empty(); }
    // Returns a copy of the pair; changing it leaves the stored area as it was.
    Area_t Get(std::size_t index) const override;
    void Add(const std::wstring& name, const geo::Box_t& box) override { m_areas.emplace_back(name, box); }
    std::size_t Count() const override { return m_areas.size(); }

private:
    std::vector<Area_t> m_areas;
};

struct RouteAvoidance_t {
    // A new item starts with these bits set in all four numbers, not with zeros, so zero stays
    // distinct from a number that was not filled in.
    std::uint32_t numbers[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

using RouteAvoidanceList_t = std::vector<RouteAvoidance_t>;

// A named road avoidance.
struct NamedAvoidance_t {
    std::wstring name;
    // Takes no part in lookup, which goes by name alone, and is not checked for being unique.
    std::uint32_t number = 0;
    geo::Position_t start;
    geo::Position_t end;
    std::vector<geo::Position_t> shape;
    RouteAvoidanceList_t items;
};

// Names are compared without regard to case in the user's locale; the first
// entry of a name is the one found.
class RouteAvoidancesIntf_t {
public:
    virtual ~RouteAvoidancesIntf_t() = default;
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    // False means that no entry matched and the list is unchanged. After a removal the later
    // entries move down one place: removing index 1 of four turns 2 and 3 into 1 and 2, so a loop
    // over indices must not step forward after it.
    virtual bool Remove(const std::wstring& name) = 0;
    virtual bool Contains(const std::wstring& name) const = 0;
    // Appends without looking for an entry of the same name. A second entry of that name is
    // reachable by index, but by name only once the earlier one is removed or renamed.
    virtual void Add(const std::wstring& name, std::uint32_t number, const geo::Position_t& start,
                     const geo::Position_t& end, const std::vector<geo::Position_t>& shape,
                     const RouteAvoidanceList_t& items) = 0;
    // glo::Assert_t for an index not below the count.
    virtual std::wstring GetName(std::size_t index) const = 0;
    // Copies the whole entry with its shape and items; GetName copies the name alone and is the
    // cheaper call for listing names.
    virtual NamedAvoidance_t Get(std::size_t index) const = 0;
    // Only the name changes: the entry keeps its index, positions, shape and items. False means
    // that the old name was not found.
    virtual bool Rename(const std::wstring& oldName, const std::wstring& newName) = 0;
    virtual std::size_t Count() const = 0;
};

class RouteAvoidances_t : public RouteAvoidancesIntf_t {
public:
    void Clear() override { m_avoidances.clear(); }
    bool IsEmpty() const override { return m_avoidances.empty(); }
    bool Remove(const std::wstring& name) override;
    bool Contains(const std::wstring& name) const override;
    void Add(const std::wstring& name, std::uint32_t number, const geo::Position_t& start, const geo::Position_t& end,
             const std::vector<geo::Position_t>& shape, const RouteAvoidanceList_t& items) override;
    std::wstring GetName(std::size_t index) const override;
    NamedAvoidance_t Get(std::size_t index) const override;
    bool Rename(const std::wstring& oldName, const std::wstring& newName) override;
    std::size_t Count() const override { return m_avoidances.size(); }

private:
    // The iterators stay good only until the vector changes, so callers use them at once and do
    // not keep them across an Add or Remove.
    std::vector<NamedAvoidance_t>::iterator Find(const std::wstring& name);
    std::vector<NamedAvoidance_t>::const_iterator Find(const std::wstring& name) const;

    // In order of adding. Find depends on this order to choose among equal names, so sorting the
    // vector would change which entry Remove and Rename act on.
    std::vector<NamedAvoidance_t> m_avoidances;
};

// The settings are independent of each other: setting one changes no other, and they may be set in
// any order.
class RoutePreferencesIntf_t {
public:
    virtual ~RoutePreferencesIntf_t() = default;
    virtual void SetFlag1(bool value) = 0;
    virtual bool GetFlag1() const = 0;
    virtual void SetFlag2(bool value) = 0;
    virtual bool GetFlag2() const = 0;
    virtual void SetFlag3(bool value) = 0;
    virtual bool GetFlag3() const = 0;
    virtual void SetFlag4(bool value) = 0;
    virtual bool GetFlag4() const = 0;
    virtual void SetFlag5(bool value) = 0;
    virtual bool GetFlag5() const = 0;
    virtual void SetFlag6(bool value) = 0;
    virtual bool GetFlag6() const = 0;
    virtual void SetFlag7(bool value) = 0;
    virtual bool GetFlag7() const = 0;
    virtual void SetNumber1(std::uint32_t value) = 0;
    virtual std::uint32_t GetNumber1() const = 0;
    // Indices 0 to 4; any other is glo::Assert_t.
    virtual void SetFactor(std::size_t index, double value) = 0;
    // Asserts on the same bound as SetFactor; a factor that was never set reads as 0.
    virtual double GetFactor(std::size_t index) const = 0;
    virtual void SetByteValue(std::uint8_t value) = 0;
    virtual std::uint8_t GetByteValue() const = 0;
    virtual void SetNumber2(std::uint32_t value) = 0;
    virtual std::uint32_t GetNumber2() const = 0;
    virtual void SetNumber3(std::uint32_t value) = 0;
    virtual std::uint32_t GetNumber3() const = 0;
    virtual void SetExtraValue(double value) = 0;
    virtual double GetExtraValue() const = 0;
    virtual void SetNumber4(std::uint32_t value) = 0;
    virtual std::uint32_t GetNumber4() const = 0;
    virtual void SetNumber5(std::uint32_t value) = 0;
    virtual std::uint32_t GetNumber5() const = 0;
    // Gives the live list, not a copy, so edits show in the preferences at once. The reference
    // must not outlive the preferences object.
    virtual RouteAreaAvoidancesIntf_t& GetAreaAvoidances() = 0;
    // Chosen for const preferences, so that read-only access to them does not open their lists to
    // changes.
    virtual const RouteAreaAvoidancesIntf_t& GetAreaAvoidances() const = 0;
    virtual RouteAvoidancesIntf_t& GetRoadAvoidances() = 0;
    virtual const RouteAvoidancesIntf_t& GetRoadAvoidances() const = 0;
};

// Stores values as given; the factor index is the only argument checked.
class RoutePreferences_t : public RoutePreferencesIntf_t {
public:
    // Sizes m_factors and bounds the index in SetFactor and GetFactor, so storage and checks
    // change together. The index range stated at the interface has to be kept in step by hand.
    static constexpr std::size_t FactorCount = 5;

    void SetFlag1(bool value) override { m_flags[0] = value; }
    bool GetFlag1() const override { return m_flags[0]; }
    void SetFlag2(bool value) override { m_flags[1] = value; }
    bool GetFlag2() const override { return m_flags[1]; }
    void SetFlag3(bool value) override { m_flags[2] = value; }
    bool GetFlag3() const override { return m_flags[2]; }
    void SetFlag4(bool value) override { m_flags[3] = value; }
    bool GetFlag4() const override { return m_flags[3]; }
    void SetFlag5(bool value) override { m_flags[4] = value; }
    bool GetFlag5() const override { return m_flags[4]; }
    void SetFlag6(bool value) override { m_flags[5] = value; }
    bool GetFlag6() const override { return m_flags[5]; }
    void SetFlag7(bool value) override { m_flags[6] = value; }
    bool GetFlag7() const override { return m_flags[6]; }
    void SetNumber1(std::uint32_t value) override { m_number1 = value; }
    std::uint32_t GetNumber1() const override { return m_number1; }
    void SetFactor(std::size_t index, double value) override;
    double GetFactor(std::size_t index) const override;
    void SetByteValue(std::uint8_t value) override { m_byteValue = value; }
    std::uint8_t GetByteValue() const override { return m_byteValue; }
    void SetNumber2(std::uint32_t value) override { m_number2 = value; }
    std::uint32_t GetNumber2() const override { return m_number2; }
    void SetNumber3(std::uint32_t value) override { m_number3 = value; }
    std::uint32_t GetNumber3() const override { return m_number3; }
    void SetExtraValue(double value) override { m_extraValue = value; }
    double GetExtraValue() const override { return m_extraValue; }
    void SetNumber4(std::uint32_t value) override { m_number4 = value; }
    std::uint32_t GetNumber4() const override { return m_number4; }
    void SetNumber5(std::uint32_t value) override { m_number5 = value; }
    std::uint32_t GetNumber5() const override { return m_number5; }
    RouteAreaAvoidancesIntf_t& GetAreaAvoidances() override { return m_areaAvoidances; }
    const RouteAreaAvoidancesIntf_t& GetAreaAvoidances() const override { return m_areaAvoidances; }
    RouteAvoidancesIntf_t& GetRoadAvoidances() override { return m_roadAvoidances; }
    const RouteAvoidancesIntf_t& GetRoadAvoidances() const override { return m_roadAvoidances; }

private:
    // Flag numbers count from 1 and the array from 0, so SetFlag7 writes m_flags[6]. The braces
    // start them all as false.
    std::array<bool, 7> m_flags{};
    std::uint32_t m_number1 = 0;
    std::uint8_t m_byteValue = 0;
    std::uint32_t m_number2 = 0;
    // The braces zero the factors; without them they would hold indeterminate values until set.
    std::array<double, FactorCount> m_factors{};
    std::uint32_t m_number3 = 0;
    double m_extraValue = 0.0;
    std::uint32_t m_number4 = 0;
    std::uint32_t m_number5 = 0;
    // Both lists are held by value, so copying the preferences copies their entries, and later
    // edits to one copy do not reach the other.
    RouteAreaAvoidances_t m_areaAvoidances;
    RouteAvoidances_t m_roadAvoidances;
};

}  // namespace wdb
