/*
 * Answers whether an event is signalled without blocking, as the wait has a zero timeout. Each
 * clone duplicates the handle again, so it does not depend on the functor it came from.
 */
#include "THR_CancelRequested.h"

#include "WIN_Error.h"
#include "WIN_Wait.h"

namespace thr {

AbortSignaledFunctor_t::AbortSignaledFunctor_t(const win::Handle_t& event) : m_event(event.Duplicate()) {}

glo::AutoPtr_t<CancelRequested_t> AbortSignaledFunctor_t::Clone() const {
    return glo::AutoPtr_t<CancelRequested_t>(new AbortSignaledFunctor_t(m_event));
}

bool AbortSignaledFunctor_t::IsCancelRequested() const {
    switch (win::WaitForSingle(m_event, 0)) {
    case win::WaitObject0: return true;
    case win::WaitTimeout: return false;
    default: throw win::Error_t(__FILE__, __LINE__);
    }
}

}  // namespace thr
