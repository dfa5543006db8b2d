#pragma once
// A GPX 1.0 document: what older units and programs hand over. GPX 1.0 has
// no extensions of the maker, so its mapping carries only what the standard
// elements hold (and a waypoint's geocache description on import).

#include "GPXEX_Document.h"

#include <memory>

namespace gpx10 {
class Gpx_t;
}

namespace gpxex {

class Document10_t : public Document_t {
public:
    // Holds a deep copy of the root.
    explicit Document10_t(const gpx10::Gpx_t& root);
    // Takes the root over (the factory's parsed root).
    explicit Document10_t(std::unique_ptr<gpx10::Gpx_t> root);
    ~Document10_t() override;

    bool IsEmpty() const override;
    void Read(const xml::IStream_t& stream) override;
    void Write(std::ostream& out) const override;
    // User waypoints as "wpt", every route point (of any class) as "rtept",
    // each track as one segment; a database without items gets no "bounds".
    // glo::OutOfRange_t for a symbol without a name.
    void FromDatabase(const wdb::Database_t& database) override;
    void ToDatabase(wdb::Database_t& database) const override;

    // The root (glo::Assert_t when empty).
    const gpx10::Gpx_t& GetRoot() const;

private:
    std::unique_ptr<gpx10::Gpx_t> m_root;
};

}  // namespace gpxex
