#pragma once
// A Pocket PC running the maker's PDA program, in the interface version it
// reports (1.00 or 1.10), with the commands of its desktop-link library.

#include "GLO_NonCopyable.h"
#include "IOA_ProductData.h"
#include "IOA_Protocols.h"
#include "PPD_Connection.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ppd {

class RapiStreamIntf_t;

// A waypoint record as the handheld stores it: the body of the version's
// waypoint packet, padded with bytes that are not significant.
class TrovaWaypoint_t {
public:
    explicit TrovaWaypoint_t(std::size_t size) : m_bytes(size, 0) {}
    virtual ~TrovaWaypoint_t() = default;

    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

class TrovaWaypointD109_t : public TrovaWaypoint_t {
public:
    static constexpr std::size_t Size = 312;
    TrovaWaypointD109_t() : TrovaWaypoint_t(Size) {}
};

class TrovaWaypointD110_t : public TrovaWaypoint_t {
public:
    static constexpr std::size_t Size = 324;
    TrovaWaypointD110_t() : TrovaWaypoint_t(Size) {}
};

// A storage location the PDA program offers for map data.
struct TrovaStorageLocation_t {
    std::uint8_t number = 0;
    std::uint8_t kind = 0;
    std::uint32_t usedSpace = 0;
    std::uint64_t freeSpace = 0;
    std::wstring name;
    std::wstring path;
};

using TrackDescription_t = std::array<std::uint8_t, 60>;
using TrackPoint_t = std::array<std::uint8_t, 24>;

struct TrackPointsRequest_t {
    std::uint32_t track = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

class Device_t : public glo::NonCopyable_t {
public:
    static constexpr std::uint32_t RefusedTrack = 255;

    virtual ~Device_t();

    virtual std::uint32_t GetApiVersion() const = 0;
    virtual ioa::ProductData_t GetProductData() = 0;
    // Appends the locations of the kind; the list is not cleared.
    void GetStorageLocations(std::vector<TrovaStorageLocation_t>& locations, std::uint8_t kind);
    // Opens the write stream for count bytes into the location.
    void OpenLocationForWrite(const TrovaStorageLocation_t& location, std::uint32_t count);
    // The location's user-data file.
    std::vector<std::uint8_t> GetLocationCbx(const TrovaStorageLocation_t& location);
    virtual std::unique_ptr<TrovaWaypoint_t> NewWaypoint() const = 0;
    // None when the reply is not exactly a record.
    std::unique_ptr<TrovaWaypoint_t> GetWaypoint(std::uint32_t index);
    bool PutWaypoint(const TrovaWaypoint_t& waypoint);
    virtual void GetWaypointCategories(std::vector<std::wstring>& names) = 0;
    virtual bool PutWaypointCategories(const std::vector<std::wstring>& names) = 0;

    std::uint32_t GetUnitId();
    std::uint32_t GetWaypointCount();
    std::uint32_t GetTrackCount();
    std::optional<TrackDescription_t> GetTrackDescription(std::uint32_t track);
    // destination must hold request.count points.
    bool GetTrackPoints(const TrackPointsRequest_t& request, std::vector<TrackPoint_t>& destination);
    // False when the reply was not a handle; a handle of RefusedTrack is a
    // refusal.
    bool PutTrack(const TrackDescription_t& description, std::uint32_t& handle);
    bool PutTrackPoints(std::uint32_t handle, const std::vector<TrackPoint_t>& points);
    void Write(const std::uint8_t* bytes, std::uint32_t count);
    // After a cancelled write: the stream is left unreleased.
    void AbandonWriteStream();

    const std::optional<ioa::Protocols_t>& GetCapabilities() const { return m_capabilities; }

protected:
    Device_t();
    // Names the connection after the device, and reads the capabilities
    // where the version has them.
    void Introduce(bool readCapabilities);
    virtual std::size_t LocationEntrySize() const = 0;
    virtual TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const = 0;
    virtual std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                                      std::uint32_t count) const = 0;

private:
    ConnectionGuard_t m_guard;
    std::unique_ptr<RapiStreamIntf_t> m_stream;
    bool m_streamAllocated = false;
    bool m_abandoned = false;
    std::optional<ioa::Protocols_t> m_capabilities;
};

class Device100_t : public Device_t {
public:
    Device100_t();
    std::uint32_t GetApiVersion() const override { return 100; }
    ioa::ProductData_t GetProductData() override;
    std::unique_ptr<TrovaWaypoint_t> NewWaypoint() const override;
    void GetWaypointCategories(std::vector<std::wstring>& names) override;
    bool PutWaypointCategories(const std::vector<std::wstring>& names) override;

protected:
    std::size_t LocationEntrySize() const override { return 76; }
    TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const override;
    std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                              std::uint32_t count) const override;
};

class Device110_t : public Device_t {
public:
    Device110_t();
    std::uint32_t GetApiVersion() const override { return 110; }
    ioa::ProductData_t GetProductData() override;
    std::unique_ptr<TrovaWaypoint_t> NewWaypoint() const override;
    void GetWaypointCategories(std::vector<std::wstring>& names) override;
    bool PutWaypointCategories(const std::vector<std::wstring>& names) override;

protected:
    std::size_t LocationEntrySize() const override { return 556; }
    TrovaStorageLocation_t DecodeLocation(const std::uint8_t* entry) const override;
    std::vector<std::uint8_t> LocationRequest(const TrovaStorageLocation_t& location,
                                              std::uint32_t count) const override;
};

// The device class of the interface version the handheld reports;
// ppd::UnknownApiVersion_t for any other version.
std::unique_ptr<Device_t> CreateDevice();

// A device text: the bytes up to the first zero within the field, terminator
// or not, converted from the user's ANSI code page.
std::wstring NarrowField(const std::uint8_t* bytes, std::size_t size);
// A UTF-16 text of at most units code units, ending at the first zero.
std::wstring Utf16Field(const std::uint8_t* bytes, std::size_t units);
// Writes text as UTF-16 into units code units, the last kept for the zero.
void PutUtf16Field(std::uint8_t* bytes, std::size_t units, const std::wstring& text);

}  // namespace ppd
