#pragma once
// Where a Windows Mobile device's transfer comes from: the remote-API layer
// installs the maker of its dvx::MSTORTransferIntf_t; each direct exchange
// gets one of its own, named as the device.

#include "DVX_MSTORTransfer.h"

#include <functional>
#include <memory>
#include <string>

namespace dvx {

using WMDTransferMaker_t = std::function<std::unique_ptr<MSTORTransferIntf_t>(const std::wstring& deviceName)>;

// An empty maker removes the installed one.
void InstallWMDTransferMaker(WMDTransferMaker_t maker);
// glo::Assert_t while no remote-API layer is installed.
std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const std::wstring& deviceName);

}  // namespace dvx
