/*
 * Unpacks a report from a stack and makes it on the referenced dialog. Both invoke methods lead to
 * Dispatch.
 */
#include "ERR_FatalDialogRef.h"

#include <string>

namespace err {

glo::AutoPtr_t<dio::ReferenceIntf_t> FatalDialogRef_t::Clone() const {
    // The clone points to the same dialog, which must outlive both.
    return glo::AutoPtr_t<dio::ReferenceIntf_t>(new FatalDialogRef_t(m_dialog));
}

void FatalDialogRef_t::InvokeConst(dio::Stack_t& stack) const { Dispatch(stack); }

void FatalDialogRef_t::Invoke(dio::Stack_t& stack) { Dispatch(stack); }

void FatalDialogRef_t::Dispatch(dio::Stack_t& stack) const {
    GLO_ASSERT(m_dialog != nullptr);
    const auto method = stack.PopValue<std::uint32_t>();
    if (method != 0) {
        throw dio::Exception_t(__FILE__, __LINE__);
    }
    // Arguments come off in reverse order of Show's parameters, the last one first.
    const auto stackTrace = stack.PopList<std::uint64_t>();
    const auto programAddress = stack.PopOptional<std::uint64_t>();
    const std::string subId = stack.PopNarrowText();
    const std::wstring message = stack.PopWideText();
    const auto line = stack.PopValue<std::uint16_t>();
    const std::string sourceFile = stack.PopNarrowText();
    // Checked before Show, so leftover data prevents the report.
    DIO_VERIFY(stack.IsEmpty());
    m_dialog->Show(sourceFile.c_str(), line, message, subId, programAddress, stackTrace);
    // The reply, pushed once Show has returned.
    stack.PushValue(method);
}

}  // namespace err
