#pragma once
// Where a Symbian phone's transfer comes from: the phone layer installs the
// maker of its dvx::MSTORTransferIntf_t over the phone library; each dialog
// run and each direct exchange gets one of its own.

#include "DVX_MSTORTransfer.h"

#include <functional>
#include <memory>
#include <string>

namespace dvx {

using SymbianTransferMaker_t = std::function<std::unique_ptr<MSTORTransferIntf_t>(const std::wstring& phoneId)>;

// An empty maker removes the installed one.
void InstallSymbianTransferMaker(SymbianTransferMaker_t maker);
// A transfer for the phone; glo::Assert_t while no phone layer is installed.
std::unique_ptr<MSTORTransferIntf_t> MakeSymbianTransfer(const std::wstring& phoneId);

}  // namespace dvx
