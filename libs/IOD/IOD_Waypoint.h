#pragma once
// The waypoint data types' common base and the newer waypoint records D108,
// D109 (with its variant D109B) and D110: class, display and colour, a 16-bit
// symbol, the subclass, optional altitude, depth and proximity, state,
// country code and texts; D110 also temperature, time and categories.

#include "IOA_Protocols.h"
#include "IOD_CodeTables.h"
#include "IOD_Encoding.h"
#include "IOD_Interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iod {

// A waypoint record as new database waypoints start: symbol 141, symbol and
// name, default colour, no texts, no optional values.
wdb::Waypoint_t DefaultWaypointRecord();

class Waypoint_t : public WaypointInterface_t, public iol::Packet_t {
public:
    // The packet id of the application protocol: A100 35, A200 and A201 30,
    // A400 19; the check fails for any other record.
    static std::uint16_t PacketIdFor(const ioa::ProtocolEntry_t& application);

    // The position.
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    // The type's raw name, a plain user key, the default record at the data
    // type's position (without altitude). A position that does not convert
    // is iod::InvalidUserData_t (waypoint), with the raw name already given
    // so that the caller can name the waypoint.
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    // A default path.
    void FillLegPath(wdb::Path_t& path) const override;
    bool IsStorable() const override { return true; }
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    const Position_t& GetPosition() const { return m_position; }

protected:
    explicit Waypoint_t(const ioa::ProtocolEntry_t& application);

    void SetPosition(const Position_t& position) { m_position = position; }
    void ReadPosition(bin::istream& in) { m_position.Read(in); }
    void WritePosition(bin::ostream& out) const { m_position.Write(out); }

private:
    // The identifier as the unit's bytes.
    virtual std::string RawName() const = 0;

    Position_t m_position;
};

// What D108, D109 and D110 carry beside the position.
struct WaypointFields_t {
    std::uint8_t classCode = 0;
    std::uint8_t color = 0;
    std::uint8_t display = 0;
    Smbl102_t symbol;
    // D108: subclass bytes 1 and 2; D109, D110: the 11-bit and 5-bit parts of
    // the subclass word.
    std::uint16_t subclassA = 0;
    std::uint8_t subclassB = 0;
    std::uint32_t subclassValue1 = 0;
    std::uint32_t subclassValue2 = 0xFFFFFFFF;
    std::vector<std::uint8_t> subclassBytes = DefaultByteBlock();
    float altitude = AbsentFloat;
    float depth = AbsentFloat;
    float proximity = AbsentFloat;
    std::wstring state;
    std::wstring countryCode;
    std::uint32_t estimatedTimeEnRoute = 0xFFFFFFFF;  // D109, D110
    float temperature = AbsentFloat;                  // D110
    std::uint32_t time = 0xFFFFFFFF;                  // D110
    std::uint16_t categories = 0;                     // D110
    std::string identifier;
    std::wstring comment;
    std::wstring facility;
    std::wstring city;
    std::wstring streetAddress;
    std::wstring crossRoad;
};

class D108Wpt_t : public Waypoint_t {
public:
    explicit D108Wpt_t(const ioa::ProtocolEntry_t& application);

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;
    // Cuts the texts to the unit's lengths and clears what the class does not
    // carry.
    void Normalize();

    const WaypointFields_t& GetFields() const { return m_fields; }

private:
    std::string RawName() const override { return m_fields.identifier; }

    WaypointFields_t m_fields;
};

class D109Wpt_t : public Waypoint_t {
public:
    explicit D109Wpt_t(const ioa::ProtocolEntry_t& application);

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;
    void Normalize();

    const WaypointFields_t& GetFields() const { return m_fields; }

protected:
    WaypointFields_t m_fields;

private:
    std::string RawName() const override { return m_fields.identifier; }
};

// D109 of units that list A904: the key's last number travels as subclass
// value 2.
class D109BWpt_t : public D109Wpt_t {
public:
    explicit D109BWpt_t(const ioa::ProtocolEntry_t& application);

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
};

class D110Wpt_t : public Waypoint_t {
public:
    explicit D110Wpt_t(const ioa::ProtocolEntry_t& application);

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;
    void Normalize();

    const WaypointFields_t& GetFields() const { return m_fields; }

private:
    std::string RawName() const override { return m_fields.identifier; }

    WaypointFields_t m_fields;
};

}  // namespace iod
