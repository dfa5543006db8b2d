#pragma once
// The cancel test passed into long operations.

#include "GLO_AutoPtr.h"
#include "WIN_Handle.h"

namespace thr {

class CancelRequested_t {
public:
    virtual ~CancelRequested_t() = default;
    virtual glo::AutoPtr_t<CancelRequested_t> Clone() const = 0;
    virtual bool IsCancelRequested() const = 0;

protected:
    CancelRequested_t() = default;
    CancelRequested_t(const CancelRequested_t&) = default;
    CancelRequested_t& operator=(const CancelRequested_t&) = default;
};

// Cancel is requested once the event is signalled. Over a manual-reset event
// (a thread's stop event) the answer stays true from then on.
class AbortSignaledFunctor_t : public CancelRequested_t {
public:
    // Keeps its own duplicate of the handle.
    explicit AbortSignaledFunctor_t(const win::Handle_t& event);

    glo::AutoPtr_t<CancelRequested_t> Clone() const override;
    // A failed wait raises win::Error_t.
    bool IsCancelRequested() const override;

private:
    win::Handle_t m_event;
};

}  // namespace thr
