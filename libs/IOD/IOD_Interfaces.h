#pragma once
// The five families of device data types. Every data type is one D number of
// the protocol: a link packet (iol::Packet_t, second base) that decodes from
// a received frame and encodes into one, and converts itself to and from the
// database's records. A data type object serves one transfer: each
// FromFrame or FromDatabase overwrites the fields it carries.
//
// ToDatabase fills the key and record the caller then stores, and the item's
// name as the unit sent it (narrow text, the "raw name"), from which the
// transfers make the database name.

#include "BIN_Stream.h"
#include "IOL_Frame.h"
#include "IOL_Packet.h"
#include "WDB_Key.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <cstdint>
#include <functional>
#include <string>

namespace iod {

class WaypointInterface_t {
public:
    virtual ~WaypointInterface_t() = default;
    virtual void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) = 0;
    virtual void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const = 0;
    // The leg from the previous route waypoint to this one.
    virtual void FillLegPath(wdb::Path_t& path) const = 0;
    virtual bool IsStorable() const = 0;
    virtual void Read(bin::istream& in) = 0;
    virtual void Write(bin::ostream& out) const = 0;
};

class RouteHeaderInterface_t {
public:
    virtual ~RouteHeaderInterface_t() = default;
    virtual void FromDatabase(const wdb::RouteId_t& key, std::uint32_t routeNumber) = 0;
    // routeZero: the header names the unit's route 0 (the active route).
    virtual void ToDatabase(std::string& rawName, wdb::RouteId_t& key, bool& routeZero) const = 0;
    virtual void Read(bin::istream& in) = 0;
    virtual void Write(bin::ostream& out) const = 0;
};

class RteLinkInterface_t {
public:
    virtual ~RteLinkInterface_t() = default;
    virtual void FromDatabase(const wdb::Path_t& path) = 0;
    virtual void ToDatabase(wdb::Path_t& path) const = 0;
    virtual void Read(bin::istream& in) = 0;
    virtual void Write(bin::ostream& out) const = 0;
};

class TrackPointInterface_t {
public:
    virtual ~TrackPointInterface_t() = default;
    // newSegment: the point starts a new segment of the track.
    virtual void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) = 0;
    virtual void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const = 0;
    virtual void Read(bin::istream& in) = 0;
    virtual void Write(bin::ostream& out) const = 0;
};

class TrackHeaderInterface_t {
public:
    virtual ~TrackHeaderInterface_t() = default;
    virtual void FromDatabase(const wdb::TrackId_t& key, const wdb::Track_t& track) = 0;
    virtual void ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const = 0;
    virtual void Read(bin::istream& in) = 0;
    virtual void Write(bin::ostream& out) const = 0;
};

// The framing every family shares. FromFrame checks the packet id (the check
// fails for another), reads the record and raises iol::BadFrame_t when the
// bytes did not hold it; bytes after the record are ignored. ToFrame writes
// the record into a new frame.
void ReadFromFrame(const iol::Packet_t& packet, const iol::Frame_t& frame, const std::function<void(bin::istream&)>& read);
iol::Frame_t WriteToFrame(const iol::Packet_t& packet, const std::function<void(bin::ostream&)>& write);

}  // namespace iod
