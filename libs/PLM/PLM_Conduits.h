#pragma once
// The conduits the program asks the conduit manager about: name and creator
// code.

namespace plm {

namespace {

constexpr const char* TrackConduitName = "TrackConduit";
constexpr const char* TrackConduitCreator = "TTRK";
constexpr const char* FlightBookName = "FlightBook";
constexpr const char* FlightBookCreator = "TFLT";
constexpr const char* XferRegionConduitName = "XferRegionConduit";
constexpr const char* XferRegionConduitCreator = "rgnL";
constexpr const char* PdaStatusConduitName = "PdaStatusConduit";
constexpr const char* PdaStatusConduitCreator = "ITST";

}  // namespace

}  // namespace plm
