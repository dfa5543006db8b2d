/*
 * Carries a single track point between the database and its file record, in the field order the
 * descriptor table gives. Absent values are stored as markers in the record, 0 for the time and
 * NoValue for depth and temperature. Read replaces the whole object, and ToDatabase turns the
 * result into a database point.
 */
#include "ADM_Trackpoint.h"

#include "ADM_Record.h"
#include "GLO_Exception.h"
#include "IOA_TimeData.h"

namespace adm {

Trackpoint_t::Trackpoint_t(const wdb::Trackpoint_t& point, bool newSegment)
    : position(point.GetPosition()),
      time(point.GetTime().IsSet() ? ioa::FromTime(point.GetTime().Get()) : 0),
      depth(ToField(point.GetDepth())),
      temperature(ToField(point.GetTemperature())),
      newSegment(newSegment) {}

void Trackpoint_t::Read(fil::FileIntf_t& file, const DescriptorTable_t& table) {
    *this = Trackpoint_t();
    // The record is loaded in full before its first field is decoded, so an exception from a field
    // leaves the file at the next point and the caller can carry on from there.
    Record_t(file, table).ForEachField([this](const Field_t& field) {
        switch (field.GetId()) {
            case 500: {
                const std::int32_t latitude = field.I32();
                // The limits themselves are valid: 1 << 30 is a quarter of the 32-bit circle, so
                // the poles pass and one unit more is refused.
                if (latitude < -(1 << 30) || latitude > (1 << 30)) {
                    throw glo::OutOfRange_t(__FILE__, __LINE__, L"latitude " + std::to_wstring(latitude));
                }
                // Each coordinate has its own field, so each case keeps the other half and their
                // order in the table does not matter.
                position = geo::Position_t(latitude, position.GetLongitude());
                break;
            }
            case 501: position = geo::Position_t(position.GetLatitude(), field.I32()); break;
            case 502: time = field.U32(); break;
            case 503: depth = field.Float(); break;
            case 504: newSegment = field.U8() != 0; break;
            case 505: temperature = field.Float(); break;
            default: break;
        }
    });
}

void Trackpoint_t::Write(fil::FileIntf_t& file, const DescriptorTable_t& table) const {
    RecordBuilder_t record;
    for (const Descriptor_t& descriptor : table) {
        switch (descriptor.id) {
            case 500: record.I32(descriptor, position.GetLatitude()); break;
            case 501: record.I32(descriptor, position.GetLongitude()); break;
            case 502: record.U32(descriptor, time); break;
            case 503: record.Float(descriptor, depth); break;
            case 504: record.U8(descriptor, newSegment ? 1 : 0); break;
            case 505: record.Float(descriptor, temperature); break;
            default: GLO_ASSERT(false);
        }
    }
    record.WriteTo(file);
}

wdb::Trackpoint_t Trackpoint_t::ToDatabase() const {
    // Built from the two coordinates alone, so an altitude taken over by the constructor is not
    // passed on.
    return wdb::Trackpoint_t(geo::Position_t(position.GetLatitude(), position.GetLongitude()),
                             ioa::ToOptionalTime(time), FromField(depth), FromField(temperature));
}

}  // namespace adm
