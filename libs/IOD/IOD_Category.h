#pragma once
// D120: the name of one of the unit's 16 waypoint categories (packet 152),
// zero-terminated narrow text in the user's ANSI code page. A received name
// is cut to 16 characters; a sent one goes as it stands.

#include "BIN_Stream.h"
#include "GLO_NonCopyable.h"
#include "IOL_Packet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace iod {

class D120WptCat_t : public iol::Packet_t, public glo::NonCopyable_t {
public:
    static constexpr std::uint16_t PacketId = 152;
    static constexpr std::size_t MaxNameLength = 16;

    D120WptCat_t() : iol::Packet_t(PacketId) {}
    ~D120WptCat_t() override = default;

    // iol::BadFrame_t when the frame holds no terminated name.
    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

    virtual void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetName() const { return m_name; }
    // A non-empty name becomes the name of the category of that index.
    virtual void ToDatabase(std::size_t index) const;
    virtual void Read(bin::istream& in);
    virtual void Write(bin::ostream& out) const;

private:
    std::wstring m_name;
};

}  // namespace iod
