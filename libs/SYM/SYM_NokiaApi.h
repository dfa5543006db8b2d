#pragma once
// The phone library: files, room and names of a connected phone, addressed
// by its identifier. One instance per process, installed by the platform's
// phone layer (or a test); without one every use is sym::Exception_t.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace thr {
class Progress_t;
}
namespace win {
class Event_t;
}

namespace sym {

class NokiaApi_t {
public:
    virtual ~NokiaApi_t() = default;

    // sym::Exception_t when no phone library is installed.
    static NokiaApi_t& Instance();
    // The instance from now on (not owned); null removes it.
    static void Install(NokiaApi_t* api);

    // The phone's root folder as its paths begin, "\\E:".
    virtual std::wstring GetRootPath(const std::wstring& phoneId) = 0;
    // The phone's friendly name, "Roamly XT" for a phone the list lacks.
    virtual std::wstring GetPhoneName(const std::wstring& phoneId) = 0;
    // The phone file into the host file; the event set stops the copy.
    virtual void CopyToHost(const std::wstring& phoneId, const std::wstring& phonePath, const std::wstring& hostPath,
                            thr::Progress_t& progress, const win::Event_t& stop) = 0;
    virtual std::uint64_t GetFreeBytes(const std::wstring& phoneId) = 0;
    // None when the phone has no such file.
    virtual glo::Optional_t<std::uint64_t> GetFileSize(const std::wstring& phoneId, const std::wstring& phonePath) = 0;

protected:
    NokiaApi_t() = default;
    NokiaApi_t(const NokiaApi_t&) = delete;
    NokiaApi_t& operator=(const NokiaApi_t&) = delete;
};

}  // namespace sym
