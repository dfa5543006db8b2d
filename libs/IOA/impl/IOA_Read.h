#pragma once
// Shared steps of the packets' frame conversions (private to the module).

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOL_Frame.h"
#include "WIN_Encoding.h"

namespace ioa::impl {

// iol::BadFrame_t for the frame, raised at the caller's place, when the
// stream failed.
inline void RequireRead(const bin::ios& in, const iol::Frame_t& frame, const char* file, unsigned line) {
    if (!in) {
        throw iol::BadFrame_t(file, line, frame);
    }
}

// A stream over the frame's bytes with the user's ANSI code page for texts,
// after the check that the frame carries the packet's id.
class Reader_t : public iol::FrameStream_t {
public:
    Reader_t(const iol::Frame_t& frame, std::uint16_t packetId) : iol::FrameStream_t(frame) {
        GLO_ASSERT(frame.GetId() == packetId);
        set_codepage(win::UserAnsiCodePage());
    }
};

// An empty stream for a packet's fields, texts in the user's ANSI code page.
class Writer_t : public iol::FrameStream_t {
public:
    Writer_t() { set_codepage(win::UserAnsiCodePage()); }

    // The frame of the fields written; the stream must still be good.
    iol::Frame_t Finish(std::uint16_t packetId) {
        GLO_ASSERT(!fail());
        return iol::Frame_t(packetId, *this);
    }
};

}  // namespace ioa::impl

#define IOA_REQUIRE_READ(in, frame) ::ioa::impl::RequireRead((in), (frame), __FILE__, __LINE__)
