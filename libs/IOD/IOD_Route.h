#pragma once
// Route headers (D200 number, D201 number and comment, D202 identifier;
// packet id 29) and the route link D210 (the leg between two route waypoints;
// packet id 98).

#include "IOD_Encoding.h"
#include "IOD_Interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iod {

class RouteHeader_t : public RouteHeaderInterface_t, public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 29;

    // An empty raw name, a default route key, not route 0.
    void ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const override;

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

protected:
    RouteHeader_t() : iol::Packet_t(PacketId) {}
};

class D200RteHdr_t : public RouteHeader_t {
public:
    D200RteHdr_t() = default;

    // glo::OutOfRange_t for a route number above 255.
    void FromDatabase(const wdb::RouteId_t& key, std::uint32_t routeNumber) override;
    void ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    std::uint8_t GetRouteNumber() const { return m_number; }

private:
    std::uint8_t m_number = 0;
};

class D201RteHdr_t : public D200RteHdr_t {
public:
    D201RteHdr_t() = default;

    // The comment is the route's name.
    void FromDatabase(const wdb::RouteId_t& key, std::uint32_t routeNumber) override;
    void ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    const std::wstring& GetComment() const { return m_comment; }

private:
    std::wstring m_comment;
};

class D202RteHdr_t : public RouteHeader_t {
public:
    D202RteHdr_t() = default;

    // The identifier is the route's name; the number plays no part.
    void FromDatabase(const wdb::RouteId_t& key, std::uint32_t routeNumber) override;
    void ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    const std::wstring& GetIdentifier() const { return m_identifier; }

private:
    std::wstring m_identifier;
};

class RteLink_t : public RteLinkInterface_t, public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 98;

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

protected:
    RteLink_t() : iol::Packet_t(PacketId) {}
};

class D210RteLink_t : public RteLink_t {
public:
    D210RteLink_t() = default;

    // A path whose 16-bit value does not fit the subclass byte goes out as
    // the default link.
    void FromDatabase(const wdb::Path_t& path) override;
    void ToDatabase(wdb::Path_t& path) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::uint16_t m_class = 3;
    std::uint8_t m_direction = 0;
    std::uint8_t m_subclassByte = 0;
    std::uint32_t m_subclassValue1 = 0;
    std::uint32_t m_subclassValue2 = 0xFFFFFFFF;
    std::vector<std::uint8_t> m_subclassBytes = DefaultByteBlock();
    std::wstring m_identifier;
};

}  // namespace iod
