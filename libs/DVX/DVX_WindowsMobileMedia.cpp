#include "DVX_WindowsMobileMedia.h"

#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"

namespace dvx {

WindowsMobileMedia_t::WindowsMobileMedia_t(const std::wstring& path, bool readOnly)
    : m_path(path), m_file(std::make_unique<ppd::File_t>()), m_readOnly(readOnly) {
    if (readOnly) {
        m_file->Open(path, ppd::GenericRead, ppd::OpenExisting, ppd::FileAttributeNormal, ppd::FileShareRead);
    } else {
        m_file->Open(path, ppd::GenericRead | ppd::GenericWrite, ppd::OpenAlways, ppd::FileAttributeNormal, 0);
    }
}

WindowsMobileMedia_t::~WindowsMobileMedia_t() {
    try {
        m_file->Close();
    } catch (...) {
    }
}

std::uint32_t WindowsMobileMedia_t::GetSize() {
    std::uint32_t size = 0;
    glo::NarrowToULong(m_file->GetSize(), size, __FILE__, __LINE__);
    return size;
}

void WindowsMobileMedia_t::Write(const void* data, std::uint32_t count) {
    GLO_ASSERT(!m_readOnly);
    if (m_file->Write(data, count) < count) {
        // A device that takes fewer bytes has run out of room.
        throw ppd::FileError_t(__FILE__, __LINE__, ppd::Connection_t::Instance().GetName(), 112);
    }
}

std::uint32_t WindowsMobileMedia_t::Read(void* data, std::uint32_t count) { return m_file->Read(data, count); }

void WindowsMobileMedia_t::Seek(std::uint32_t position) {
    // The device takes a signed 32-bit distance: a position of 2 GiB or
    // more is refused by the device (ppd::FileError_t).
    m_file->Seek(static_cast<std::int32_t>(position), ppd::FileBegin);
}

}  // namespace dvx
