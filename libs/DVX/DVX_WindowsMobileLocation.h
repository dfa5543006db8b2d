#pragma once
// A place on a Windows Mobile device where a map set image can go: the map
// file's full path, the name the pane shows, the free space of its storage
// (none when the PDA program cannot tell) and the size of the map file
// already there.

#include "GLO_Optional.h"
#include "PPD_Device.h"

#include <cstdint>
#include <string>

namespace dvx {

class WindowsMobileLocation_t : public ppd::LocationIntf_t {
public:
    WindowsMobileLocation_t(const std::wstring& path, const std::wstring& name,
                            const glo::Optional_t<std::uint64_t>& freeSpace, std::uint64_t usedSpace)
        : m_path(path), m_name(name), m_freeSpace(freeSpace), m_usedSpace(usedSpace) {}

    std::wstring GetName() const override { return m_name; }
    glo::Optional_t<std::uint64_t> GetFreeSpace() const override { return m_freeSpace; }
    std::uint64_t GetUsedSpace() const override { return m_usedSpace; }
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
    std::wstring m_name;
    glo::Optional_t<std::uint64_t> m_freeSpace;
    std::uint64_t m_usedSpace;
};

}  // namespace dvx
