#pragma once
// The remote API that reaches the cradled handheld: the calls the library
// makes, with their results as the handheld's side gives them. Whatever
// stands behind it (the desktop's link software, or a simulation) is set once
// with SetRemoteApi.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ppd {

using HResult_t = std::int32_t;

inline bool Failed(HResult_t result) { return result < 0; }

// The event the remote API signals once the link is up.
class InitEvent_t {
public:
    void Signal();
    // True when signalled within the time.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    bool m_set = false;
};

// The initialisation record: its size is checked by the remote API, which
// hands back the event and sets the result before signalling it.
struct RapiInit_t {
    std::uint32_t size = 12;
    std::shared_ptr<InitEvent_t> event;
    HResult_t result = 0;
};

// The bulk stream an invoke in stream mode opens; releasing it ends the
// transfer on the handheld.
class RapiStreamIntf_t {
public:
    virtual ~RapiStreamIntf_t() = default;
    virtual HResult_t Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t* written) = 0;
    virtual void Release() = 0;
};

class RemoteApiIntf_t {
public:
    virtual ~RemoteApiIntf_t() = default;

    virtual HResult_t InitEx(RapiInit_t& init) = 0;
    virtual HResult_t Uninit() = 0;
    // Block mode: the input is the request's bytes (the call owns them); the
    // reply is left in reply (empty for none).
    virtual HResult_t Invoke(const std::string& library, const std::string& function,
                             std::vector<std::uint8_t> input, std::vector<std::uint8_t>& reply) = 0;
    // Stream mode: on success stream holds the open stream.
    virtual HResult_t InvokeStream(const std::string& library, const std::string& function,
                                   std::vector<std::uint8_t> input, std::unique_ptr<RapiStreamIntf_t>& stream) = 0;
    // The error code of the last failed call on the handheld.
    virtual std::uint32_t GetLastError() = 0;
};

// The remote API the library talks to from now on (not owned; null for none).
void SetRemoteApi(RemoteApiIntf_t* api);
RemoteApiIntf_t* GetRemoteApi();

}  // namespace ppd
