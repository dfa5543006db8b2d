#pragma once
// A Pocket PC running the maker's PDA program, as the device kinds use it:
// its storage locations, waypoints, waypoint category names, tracks and the
// map-management user-data file of a location. The commands behind these
// calls are the library's own; the device kinds see only this interface and
// get a device from CreateDevice.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "IOA_ProductData.h"
#include "IOA_Protocols.h"
#include "PPD_Connection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wdb {
class Waypoint_t;
class WaypointId_t;
}  // namespace wdb

namespace ppd {

// A storage location on a device.
class LocationIntf_t {
public:
    virtual ~LocationIntf_t() = default;
    virtual std::wstring GetName() const = 0;
    virtual glo::Optional_t<std::uint64_t> GetFreeSpace() const = 0;
    // The bytes of the map set image the location already holds, which a
    // transfer replaces (a file there may be larger than 4 GiB).
    virtual std::uint64_t GetUsedSpace() const = 0;
};

// A storage location of the PDA program; kind 1 stores maps, kind 2 custom
// points of interest.
class TrovaStorageLocation_t : public LocationIntf_t {
public:
    TrovaStorageLocation_t() = default;
    TrovaStorageLocation_t(std::uint8_t number, std::uint8_t kind, std::uint32_t usedSpace, std::uint64_t freeSpace,
                           const std::wstring& name, const std::wstring& path = std::wstring())
        : m_number(number), m_kind(kind), m_usedSpace(usedSpace), m_freeSpace(freeSpace), m_name(name),
          m_path(path) {}

    std::wstring GetName() const override { return m_name; }
    glo::Optional_t<std::uint64_t> GetFreeSpace() const override { return glo::Optional_t<std::uint64_t>(m_freeSpace); }
    std::uint64_t GetUsedSpace() const override { return m_usedSpace; }

    std::uint8_t GetNumber() const { return m_number; }
    std::uint8_t GetKind() const { return m_kind; }
    const std::wstring& GetPath() const { return m_path; }

private:
    std::uint8_t m_number = 0;
    std::uint8_t m_kind = 0;
    std::uint32_t m_usedSpace = 0;
    std::uint64_t m_freeSpace = 0;
    std::wstring m_name;
    std::wstring m_path;
};

// A waypoint record as the device stores it (the body of the GPS protocol's
// waypoint packet of the device's interface version).
class TrovaWaypoint_t {
public:
    virtual ~TrovaWaypoint_t() = default;
    virtual void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) = 0;
    // The identifier as narrow text in the user's code page.
    virtual std::string ToDatabase(wdb::WaypointId_t& key, wdb::Waypoint_t& waypoint) const = 0;
};

// The 60-byte track description and the 24-byte track point records.
inline constexpr std::size_t TrackDescriptionSize = 60;
inline constexpr std::size_t TrackPointSize = 24;
using TrackDescription_t = std::array<std::uint8_t, TrackDescriptionSize>;
using TrackPointRecord_t = std::array<std::uint8_t, TrackPointSize>;
// The track handle of a refused track.
inline constexpr std::uint32_t RefusedTrack = 255;

struct TrackPointRequest_t {
    std::uint32_t track;
    std::uint32_t first;
    std::uint32_t count;
};

class Device_t : public glo::NonCopyable_t {
public:
    virtual ~Device_t() = default;

    virtual std::uint32_t GetApiVersion() = 0;
    // Empty for interface 1.00.
    virtual const glo::Optional_t<ioa::Protocols_t>& GetProtocols() = 0;
    virtual std::uint32_t GetUnitId() = 0;
    // The locations of the kind.
    virtual void GetStorageLocations(std::vector<TrovaStorageLocation_t>& locations, std::uint8_t kind) = 0;
    // The location's user-data file, "CHARTBAY.CBX", appended to the sink.
    virtual void GetLocationCbx(const TrovaStorageLocation_t& location, std::vector<std::uint8_t>& sink) = 0;

    virtual std::unique_ptr<TrovaWaypoint_t> NewWaypoint() = 0;
    virtual std::uint32_t GetWaypointCount() = 0;
    // Nothing when the device gave no whole record.
    virtual std::unique_ptr<TrovaWaypoint_t> GetWaypoint(std::uint32_t index) = 0;
    // False when the device refused it.
    virtual bool PutWaypoint(const TrovaWaypoint_t& waypoint) = 0;
    // Sixteen names in; those the device has replace them, except a name
    // that does not read as text or is the one in its place cut to the
    // device's slot. A reply of the wrong size is a ppd::Exception_t.
    virtual void GetWaypointCategories(std::vector<std::wstring>& names) = 0;
    // Each name cut to the device's slot on a whole character.
    virtual bool PutWaypointCategories(const std::vector<std::wstring>& names) = 0;

    virtual std::uint32_t GetTrackCount() = 0;
    virtual std::unique_ptr<TrackDescription_t> GetTrackDescription(std::uint32_t index) = 0;
    // The destination holds exactly request.count records; true when the
    // device answered them all, which then overwrite it.
    virtual bool GetTrackPoints(const TrackPointRequest_t& request, std::vector<TrackPointRecord_t>& points) = 0;
    // False without a whole answer; the handle is RefusedTrack when the device refused.
    virtual bool PutTrack(const TrackDescription_t& description, std::uint32_t& handle) = 0;
    virtual bool PutTrackPoints(std::uint32_t handle, const std::vector<TrackPointRecord_t>& points) = 0;

    // Leaves the write stream unreleased when the device goes: a stopped
    // transfer must not end as if it were complete.
    virtual void AbandonWriteStream() = 0;
};

class RapiStreamIntf_t;

// The records of the two interface versions: the body of a D109 (1.00) or a
// D110 (1.10) waypoint packet, padded with bytes that are not significant.
// A body that would not fit is cut at the record's end, never overrun.
class TrovaWaypointD109_t : public TrovaWaypoint_t {
public:
    static constexpr std::size_t Size = 312;
    TrovaWaypointD109_t() : m_bytes(Size, 0) {}
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) override;
    std::string ToDatabase(wdb::WaypointId_t& key, wdb::Waypoint_t& waypoint) const override;
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

class TrovaWaypointD110_t : public TrovaWaypoint_t {
public:
    static constexpr std::size_t Size = 324;
    TrovaWaypointD110_t() : m_bytes(Size, 0) {}
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) override;
    std::string ToDatabase(wdb::WaypointId_t& key, wdb::Waypoint_t& waypoint) const override;
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The device over the remote API: it keeps the connection open for its life,
// owns the write stream of a bulk write and the capabilities the handheld
// listed. The version classes below give what differs.
class RapiDevice_t : public Device_t {
public:
    ~RapiDevice_t() override;

    virtual ioa::ProductData_t GetProductData() = 0;
    const glo::Optional_t<ioa::Protocols_t>& GetProtocols() override { return m_capabilities; }
    std::uint32_t GetUnitId() override;
    // Appends the locations of the kind; the list is not cleared.
    // ppd::MemoryOverflow_t when the handheld lists more than 128 entries.
    void GetStorageLocations(std::vector<TrovaStorageLocation_t>& locations, std::uint8_t kind) override;
    void GetLocationCbx(const TrovaStorageLocation_t& location, std::vector<std::uint8_t>& sink) override;
    std::uint32_t GetWaypointCount() override;
    std::unique_ptr<TrovaWaypoint_t> GetWaypoint(std::uint32_t index) override;
    bool PutWaypoint(const TrovaWaypoint_t& waypoint) override;
    std::uint32_t GetTrackCount() override;
    std::unique_ptr<TrackDescription_t> GetTrackDescription(std::uint32_t index) override;
    bool GetTrackPoints(const TrackPointRequest_t& request, std::vector<TrackPointRecord_t>& points) override;
    bool PutTrack(const TrackDescription_t& description, std::uint32_t& handle) override;
    bool PutTrackPoints(std::uint32_t handle, const std::vector<TrackPointRecord_t>& points) override;
    void AbandonWriteStream() override;

    // Opens the write stream for count bytes into the location.
    void OpenLocationForWrite(const TrovaStorageLocation_t& location, std::uint32_t count);
    void Write(const std::uint8_t* bytes, std::uint32_t count);

protected:
    RapiDevice_t();
    // Names the connection after the device, and reads the capabilities
    // where the version has them.
    void Introduce(bool readCapabilities);
    virtual std::size_t LocationEntrySize() const = 0;
    virtual TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const = 0;
    virtual std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                                      std::uint32_t count) const = 0;
    // The record's bytes; a record of the other version is a glo::Assert_t.
    virtual const std::vector<std::uint8_t>& RecordBytes(const TrovaWaypoint_t& waypoint) const = 0;
    virtual std::vector<std::uint8_t>* RecordBytes(TrovaWaypoint_t& waypoint) const = 0;

private:
    ConnectionGuard_t m_guard;
    std::unique_ptr<RapiStreamIntf_t> m_stream;
    bool m_streamAllocated = false;
    bool m_abandoned = false;
    glo::Optional_t<ioa::Protocols_t> m_capabilities;
};

class Device100_t : public RapiDevice_t {
public:
    Device100_t();
    std::uint32_t GetApiVersion() override { return 100; }
    ioa::ProductData_t GetProductData() override;
    std::unique_ptr<TrovaWaypoint_t> NewWaypoint() override;
    void GetWaypointCategories(std::vector<std::wstring>& names) override;
    bool PutWaypointCategories(const std::vector<std::wstring>& names) override;

protected:
    std::size_t LocationEntrySize() const override { return 76; }
    TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const override;
    std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                              std::uint32_t count) const override;
    const std::vector<std::uint8_t>& RecordBytes(const TrovaWaypoint_t& waypoint) const override;
    std::vector<std::uint8_t>* RecordBytes(TrovaWaypoint_t& waypoint) const override;
};

class Device110_t : public RapiDevice_t {
public:
    Device110_t();
    std::uint32_t GetApiVersion() override { return 110; }
    ioa::ProductData_t GetProductData() override;
    std::unique_ptr<TrovaWaypoint_t> NewWaypoint() override;
    void GetWaypointCategories(std::vector<std::wstring>& names) override;
    bool PutWaypointCategories(const std::vector<std::wstring>& names) override;

protected:
    std::size_t LocationEntrySize() const override { return 556; }
    TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const override;
    std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                              std::uint32_t count) const override;
    const std::vector<std::uint8_t>& RecordBytes(const TrovaWaypoint_t& waypoint) const override;
    std::vector<std::uint8_t>* RecordBytes(TrovaWaypoint_t& waypoint) const override;
};

// A device text: the bytes up to the first zero within the field, terminator
// or not, converted from the user's ANSI code page.
std::wstring NarrowField(const std::uint8_t* bytes, std::size_t size);
// The text in the user's ANSI code page, cut to the bytes on a whole
// character: a character cut in two would read back as another text.
std::string CutNarrow(const std::wstring& text, std::size_t bytes);
// A UTF-16 text of at most units code units, ending at the first zero.
std::wstring Utf16Field(const std::uint8_t* bytes, std::size_t units);
// Writes text as UTF-16 into units code units, the last kept for the zero.
void PutUtf16Field(std::uint8_t* bytes, std::size_t units, const std::wstring& text);

// The device of the interface version the PDA program reports
// (ppd::InitializationError_t, ppd::UnknownApiVersion_t, ppd::Exception_t).
std::unique_ptr<Device_t> CreateDevice();

// Replaces how CreateDevice makes devices (a fake handheld of a test); an
// empty function restores the default: the device over the remote API.
using DeviceFactory_t = std::function<std::unique_ptr<Device_t>()>;
void SetDeviceFactory(DeviceFactory_t factory);

}  // namespace ppd
