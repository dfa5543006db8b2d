/*
 * Translates waypoint records between the bytes of a link packet and the database's key and
 * record. On the way out FromDatabase fills an object and Write encodes it; on the way in Read
 * decodes it and ToDatabase hands over key, record and raw name. Code is shared by inheritance:
 * D100Wpt_t holds the identifier and comment, D101Base_t adds the proximity, and D151Base_t puts
 * the aviation fields and class byte on top of that. The fields are private at each level, so a
 * derived type depends on its base's methods for the inherited part and handles only what it adds.
 */
#pragma once
// The older waypoint records whose texts have fixed widths: D100 to D104 and
// D107 (a six-character identifier and a forty-character comment), D105 and
// D106 (a bounded identifier), D150 (the aviation layout) and D151 to D155.
// Identifiers lose their spaces, except in D104 and D155.

#include "IOD_Waypoint.h"

#include <cstdint>
#include <string>

namespace iod {

class D100Wpt_t : public Waypoint_t {
public:
    // Delegates with false, so a plain D100 drops spaces; derived types choose for themselves
    // through the protected constructor.
    explicit D100Wpt_t(const ioa::ProtocolEntry_t& application) : D100Wpt_t(application, false) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    const std::wstring& GetIdentifier() const { return m_identifier; }
    const std::wstring& GetComment() const { return m_comment; }

protected:
    D100Wpt_t(const ioa::ProtocolEntry_t& application, bool allowSpaces)
        : Waypoint_t(application), m_allowSpaces(allowSpaces) {}

private:
    // Private like the field it sets, so a derived type cannot store an identifier of its own past
    // the space rule.
    void SetIdentifier(const std::wstring& identifier);
    // A private override still answers calls made through Waypoint_t. The types built on D100Wpt_t
    // declare no RawName of their own and take their name from here.
    std::string RawName() const override;

    std::wstring m_identifier;
    std::uint32_t m_unused = 0;
    std::wstring m_comment;
    // Has no initialiser, so the constructor must set it. D104 passes true down through D102Wpt_t
    // and D101Base_t, D155 through D151Base_t and D101Base_t. With false, an identifier such as "A
    // B" is kept as "AB".
    bool m_allowSpaces;
};

// D100 and a proximity distance (a plain float: 0 stands for none on the way
// out and is stored as 0 on the way in).
class D101Base_t : public D100Wpt_t {
public:
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    float GetProximity() const { return m_proximity; }

protected:
    // Protected, so this class serves only as a base, here for D101, D102, D151Base_t and D400.
    D101Base_t(const ioa::ProtocolEntry_t& application, bool allowSpaces) : D100Wpt_t(application, allowSpaces) {}

private:
    float m_proximity = 0.0f;
};

// Differs from D102Wpt_t in the symbol's type, Smbl101_t against Smbl102_t; the identifier,
// comment and proximity come from the same base.
class D101Wpt_t : public D101Base_t {
public:
    explicit D101Wpt_t(const ioa::ProtocolEntry_t& application) : D101Base_t(application, false) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    Smbl101_t m_symbol;
};

class D102Wpt_t : public D101Base_t {
public:
    explicit D102Wpt_t(const ioa::ProtocolEntry_t& application) : D102Wpt_t(application, false) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

protected:
    // Exists for D104Wpt_t, which needs the D102 fields but keeps the spaces in its identifier.
    D102Wpt_t(const ioa::ProtocolEntry_t& application, bool allowSpaces) : D101Base_t(application, allowSpaces) {}

private:
    Smbl102_t m_symbol;
};

// Derives from D100Wpt_t directly and so has no proximity. D107 and D403, built on this class,
// each bring their own float, so a change to how proximity is converted concerns those two as well
// as D101Base_t.
class D103Wpt_t : public D100Wpt_t {
public:
    explicit D103Wpt_t(const ioa::ProtocolEntry_t& application) : D100Wpt_t(application, false) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::uint8_t m_symbol = 0;
    std::uint8_t m_display = 0;
};

class D104Wpt_t : public D102Wpt_t {
public:
    explicit D104Wpt_t(const ioa::ProtocolEntry_t& application) : D102Wpt_t(application, true) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    // Starts at 3, while the display byte of D103Wpt_t starts at 0, so do not assume that both use
    // the same codes.
    std::uint8_t m_display = 3;
};

// Stands outside the D100 family, so m_allowSpaces has no effect on its identifier and there is no
// comment field to fill.
class D105Wpt_t : public Waypoint_t {
public:
    explicit D105Wpt_t(const ioa::ProtocolEntry_t& application) : Waypoint_t(application) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    const std::wstring& GetIdentifier() const { return m_identifier; }

protected:
    // Lets D106Wpt_t, which cannot reach the private symbol and identifier, place the pair among
    // its own fields. The write counterpart must keep the same order.
    void ReadSymbolAndIdentifier(bin::istream& in);
    void WriteSymbolAndIdentifier(bin::ostream& out) const;

private:
    std::string RawName() const override;

    Smbl102_t m_symbol;
    std::wstring m_identifier;
};

// D105 with a map class, a subclass and the link to the previous waypoint of
// a route. FromDatabase keeps the subclass and link identifier it holds.
class D106Wpt_t : public D105Wpt_t {
public:
    explicit D106Wpt_t(const ioa::ProtocolEntry_t& application) : D105Wpt_t(application) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    // D106 is the one type here that overrides this, because its record carries a link to the
    // previous waypoint; the others leave the leg to Waypoint_t.
    void FillLegPath(wdb::Path_t& path) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::uint8_t m_class = 0;
    // FromDatabase leaves the subclass alone, so a newly built object still holds these initial
    // values afterwards: 0xFFFFFFFF in the 32-bit parts and 0 in the 16-bit ones. Changing an
    // initialiser changes what such an object holds when it is written.
    std::uint32_t m_subclassValue1 = 0xFFFFFFFF;
    std::uint16_t m_subclassValue2 = 0;
    std::uint8_t m_linkType = 255;
    std::uint32_t m_subclassValue3 = 0xFFFFFFFF;
    std::uint16_t m_subclassValue4 = 0;
    std::wstring m_linkIdentifier;
};

class D107Wpt_t : public D103Wpt_t {
public:
    explicit D107Wpt_t(const ioa::ProtocolEntry_t& application) : D103Wpt_t(application) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    float m_proximity = 0.0f;
    std::uint8_t m_color = 0;
};

// Holds its own copies of the aviation fields instead of sharing those of D151Base_t, and its
// class byte does not go through that base's virtual tables. A change to either class does not
// reach the other.
class D150Wpt_t : public Waypoint_t {
public:
    explicit D150Wpt_t(const ioa::ProtocolEntry_t& application) : Waypoint_t(application) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::string RawName() const override;

    std::wstring m_identifier;
    std::wstring m_countryCode;
    std::uint8_t m_class = 4;
    // Signed, so heights below zero can be held; the range is -32768 to 32767.
    std::int16_t m_altitude = 0;
    std::wstring m_city;
    std::wstring m_state;
    std::wstring m_name;
    std::wstring m_comment;
};

// D101Base with the aviation fields and a class byte whose table, locked
// class and largest code each type gives.
class D151Base_t : public D101Base_t {
public:
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    std::uint8_t GetClass() const { return m_class; }

protected:
    // The starting class comes in as an argument because a base constructor cannot call the
    // derived type's virtual functions. It has to lie within LargestClass(): 2 of 3 for D151, 4 of
    // 5 for D152 and D155, 4 of 9 for D154.
    D151Base_t(const ioa::ProtocolEntry_t& application, bool allowSpaces, std::uint8_t defaultClass)
        : D101Base_t(application, allowSpaces), m_class(defaultClass) {}

    // The database class of a code (iod::WaypointLocked_t for the locked one).
    virtual wdb::WaypointType_t::Type_t ClassToDatabase(std::uint8_t code) const = 0;
    // The reverse of ClassToDatabase. The result is a code in this type's own table, so the two
    // functions and LargestClass() have to be changed together.
    virtual std::uint8_t ClassFromDatabase(wdb::WaypointType_t::Type_t type) const = 0;
    // The bound belongs to the type: code 6 is past the end for D152 but within range for D154.
    virtual std::uint8_t LargestClass() const = 0;
    // What follows the class byte (D154: symbol; D155: symbol and display).
    virtual void ReadAfterClass(bin::istream&) {}
    // Must write exactly what ReadAfterClass reads. The empty defaults serve D151 and D152; D154
    // and D155 insert their bytes here and so need no Read or Write of their own.
    virtual void WriteAfterClass(bin::ostream&) const {}

private:
    // The class rule: the database class of the class, then what that class
    // does not carry is cleared.
    void ApplyClassRule();

    std::wstring m_name;
    std::wstring m_city;
    std::wstring m_state;
    std::int16_t m_altitude = 0;
    std::wstring m_countryCode;
    std::uint8_t m_unused = 0;
    std::uint8_t m_class;
};

class D151Wpt_t : public D151Base_t {
public:
    explicit D151Wpt_t(const ioa::ProtocolEntry_t& application) : D151Base_t(application, false, 2) {}

protected:
    wdb::WaypointType_t::Type_t ClassToDatabase(std::uint8_t code) const override;
    std::uint8_t ClassFromDatabase(wdb::WaypointType_t::Type_t type) const override;
    std::uint8_t LargestClass() const override { return 3; }
};

class D152Wpt_t : public D151Base_t {
public:
    explicit D152Wpt_t(const ioa::ProtocolEntry_t& application) : D151Base_t(application, false, 4) {}

protected:
    wdb::WaypointType_t::Type_t ClassToDatabase(std::uint8_t code) const override;
    std::uint8_t ClassFromDatabase(wdb::WaypointType_t::Type_t type) const override;
    std::uint8_t LargestClass() const override { return 5; }
};

class D154Wpt_t : public D151Base_t {
public:
    explicit D154Wpt_t(const ioa::ProtocolEntry_t& application) : D151Base_t(application, false, 4) {}

    // The symbol reaches the database through these overrides but the packet through the two
    // hooks, so a field added to this type has to be handled on both paths.
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    // Not for the classes 5 to 8.
    bool IsStorable() const override;

protected:
    wdb::WaypointType_t::Type_t ClassToDatabase(std::uint8_t code) const override;
    std::uint8_t ClassFromDatabase(wdb::WaypointType_t::Type_t type) const override;
    // Being in range is not enough for storing: code 6 passes this bound, yet IsStorable() refuses
    // it.
    std::uint8_t LargestClass() const override { return 9; }
    void ReadAfterClass(bin::istream& in) override { m_symbol.Read(in); }
    void WriteAfterClass(bin::ostream& out) const override { m_symbol.Write(out); }

private:
    Smbl102_t m_symbol;
};

class D155Wpt_t : public D151Base_t {
public:
    // The true keeps spaces in the identifier; otherwise the starting class and largest code equal
    // those of D152.
    explicit D155Wpt_t(const ioa::ProtocolEntry_t& application) : D151Base_t(application, true, 4) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;

protected:
    wdb::WaypointType_t::Type_t ClassToDatabase(std::uint8_t code) const override;
    std::uint8_t ClassFromDatabase(wdb::WaypointType_t::Type_t type) const override;
    std::uint8_t LargestClass() const override { return 5; }
    // Both hooks are defined out of line and have to agree on symbol first, then display, or the
    // bytes after them shift.
    void ReadAfterClass(bin::istream& in) override;
    void WriteAfterClass(bin::ostream& out) const override;

private:
    Smbl102_t m_symbol;
    std::uint8_t m_display = 3;
};

// The proximity waypoints of A400 (packet id 19): D400 is D101Base as a type
// of its own; D403 is D103 with the proximity distance after it.
class D400Prx_t : public D101Base_t {
public:
    // Adds no field and overrides nothing, so any change to D101Base_t changes this type too.
    // Unlike D101Wpt_t it carries no symbol.
    explicit D400Prx_t(const ioa::ProtocolEntry_t& application) : D101Base_t(application, false) {}
};

// Like D107 without the colour byte. The D103 part has to be read and written first, since the
// distance comes after it.
class D403Prx_t : public D103Wpt_t {
public:
    explicit D403Prx_t(const ioa::ProtocolEntry_t& application) : D103Wpt_t(application) {}

    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) override;
    void ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    float m_proximity = 0.0f;
};

}  // namespace iod
