#pragma once
// FaultCourier, the outside error-reporting program: where it is found and how
// it is started.
//
// It is looked for through the machine's setting "InstallDir" of
// HKEY_LOCAL_MACHINE\Software\Vorlix\FaultCourier, and failing that as the
// file "faultcourier" beside this program. It is started with the arguments
//   /Mode <mode> /AppName <application name>
// and not waited for: mode 0 after a fatal error has been logged, mode 1 by
// the application at start-up.
//
// At start-up the application does:
//
//   if (err::IsFaultCourierSupported()) {
//       try {
//           err::LaunchFaultCourier(1, win::ApplicationInfo_t::Get().GetProductName());
//       } catch (const err::FaultCourierLaunchFailureException_t&) {
//           err::ShowFaultCourierLaunchFailure();  // text 5602, then go on
//       }
//   }

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace err {

// FaultCourier could not be started. The result is the launch's failure in the
// system's terms, always below 33: 2 no such file, 3 no such folder, 5 access
// denied, 8 out of memory, 11 not a program, 0 anything else. Message and
// sub-id are empty.
class FaultCourierLaunchFailureException_t : public glo::Exception_t {
public:
    FaultCourierLaunchFailureException_t(const char* file, unsigned line, std::uint32_t result);

    std::uint32_t GetResult() const { return m_result; }

private:
    std::uint32_t m_result;
};

// Whether FaultCourier can be started from this program: never from
// FaultCourier itself; otherwise when the machine names its folder (the file
// itself is not looked at) or when its file lies beside this program. A
// registry failure other than a missing key or value passes up.
bool IsFaultCourierSupported();

// The program file in the folder the machine names; win::RegError_t when the
// key is missing, win::RegException_t naming the key and "InstallDir" when
// the value is.
std::wstring GetFaultCourierPath();

// Starts FaultCourier with the mode (0 or 1; 2 and an unsupported FaultCourier
// are glo::Assert_t) and the application name, and returns without waiting;
// FaultCourierLaunchFailureException_t when it cannot be started.
void LaunchFaultCourier(std::uint32_t mode, const std::wstring& applicationName);

// Text 5602 in a message box for the user to confirm: FaultCourier cannot be
// started. On the Qt GUI thread only; elsewhere the text goes to stderr.
void ShowFaultCourierLaunchFailure();

}  // namespace err
