#pragma once
// The reporting interface of every catch handler: a failure's source file and
// line, its message, its sub-id, the program address of a fault and the stack
// trace. On a UI thread the object behind it is the fatal-error reporter; on a
// worker an err::ProxyFatalDialog_t that has the report made on the UI thread
// of the dialog that started the worker.
//
// Program addresses and return addresses are 64-bit values, as the program's
// exceptions carry them.

#include "GLO_Exception.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace err {

class FatalDialogIntf_t {
public:
    virtual ~FatalDialogIntf_t() = default;

    virtual void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                      const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) = 0;

protected:
    FatalDialogIntf_t() = default;
    FatalDialogIntf_t(const FatalDialogIntf_t&) = default;
    FatalDialogIntf_t& operator=(const FatalDialogIntf_t&) = default;
};

}  // namespace err
