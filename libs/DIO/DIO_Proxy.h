#pragma once
// The worker-side half of an interface proxy: holds its own copy of the
// target's reference and sends packed calls through it.

#include "DIO_ReferenceIntf.h"

#include <cstdint>

namespace dio {

class Proxy_t {
public:
    virtual ~Proxy_t() = default;

protected:
    // Keeps a clone of the reference.
    explicit Proxy_t(const ReferenceIntf_t& reference);
    Proxy_t(const Proxy_t&) = delete;
    Proxy_t& operator=(const Proxy_t&) = delete;

    // Pushes the method number and invokes the target; when a reply is wanted
    // the method number must come back on top (dio::Exception_t otherwise),
    // and what the target packed back lies under it.
    void Call(std::uint32_t method, Stack_t& stack);

private:
    glo::AutoPtr_t<ReferenceIntf_t> m_reference;
};

}  // namespace dio
