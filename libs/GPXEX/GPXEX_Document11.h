#pragma once
// A GPX 1.1 document: the form the program writes, and the one units hand
// over most. Its mapping carries what GPX 1.1 has no element for in the
// maker's version 3 extensions (versions 2 and 3 read) and a waypoint's
// geocache description in the geocache extension.

#include "GPXEX_Document.h"

#include <memory>

namespace gpx11 {
class gpxType;
}
namespace thr {
class CancelRequested_t;
}

namespace gpxex {

class Document11_t : public Document_t {
public:
    // Empty; FromDatabase or Read fill it.
    Document11_t();
    // Holds a deep copy of the root.
    explicit Document11_t(const gpx11::gpxType& root);
    // Takes the root over (the factory's parsed root).
    explicit Document11_t(std::unique_ptr<gpx11::gpxType> root);
    ~Document11_t() override;

    bool IsEmpty() const override;
    void Read(const xml::IStream_t& stream) override;
    void Write(std::ostream& out) const override;
    // User waypoints (class 0) as "wpt", routes with their route points (the
    // autoroute items inside the route point extension), tracks as one
    // segment each, and metadata naming the maker; a database without items
    // gets no "bounds". glo::OutOfRange_t for a symbol without a name.
    void FromDatabase(const wdb::Database_t& database) override;
    void ToDatabase(wdb::Database_t& database) const override;
    // As FromDatabase, asking the functor before every waypoint, route and
    // track; once it answers true the items of that kind end, and the
    // document holds what was taken before.
    virtual void FromDatabaseCancellable(const wdb::Database_t& database, const thr::CancelRequested_t& cancel);

    // The root (glo::Assert_t when empty).
    const gpx11::gpxType& GetRoot() const;

private:
    void Export(const wdb::Database_t& database, const thr::CancelRequested_t* cancel);

    std::unique_ptr<gpx11::gpxType> m_root;
};

}  // namespace gpxex
