#pragma once
// The aviation targets: what the wizard and the database updates ask of a
// unit that takes aviation data - a card programmer, a GPS unit or a Palm
// handheld - whatever kind it is. A target is made from the device chosen in
// the device dialog (CreateAvtnDevice) and opens no connection between its
// calls.

#include "GLO_AutoPtr.h"
#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "IOA_Phase.h"
#include "THR_PhasedProgress.h"
#include "USB_Phase.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bin {
class istream;
}
namespace dvx {
class Device_t;
}
namespace ioa {
class UnitAVDInfo_t;
}
namespace tui {
class ProgressDlgIntf_t;
}
namespace win {
class Event_t;
}

namespace avn {

// The one exception of the layer: the complete text for the user and the
// message-box style to show it with.
class AvtnDeviceError_t : public glo::Exception_t {
public:
    static constexpr std::uint32_t StyleExclamation = 48;
    static constexpr std::uint32_t StyleInformation = 64;

    AvtnDeviceError_t(const std::wstring& message, std::uint32_t style, const char* file, unsigned line);

    std::uint32_t GetStyle() const { return m_style; }

private:
    std::uint32_t m_style;
};

// Throws the layer's error; every one but the GPS targets' unsupported unit
// has the exclamation style.
[[noreturn]] void RaiseDeviceError(const std::wstring& message, const char* file, unsigned line,
                                   std::uint32_t style = AvtnDeviceError_t::StyleExclamation);

// One TAWS database a target accepts.
struct TawsDatabase_t {
    std::int32_t region = 0;
    std::wstring partNumber;
    // Every target sets it to TawsDatabaseMark; nothing reads it.
    std::int32_t mark = 0;
};

inline constexpr std::int32_t TawsDatabaseMark = 120;

class AvtnDevice_t : private glo::NonCopyable_t {
public:
    virtual ~AvtnDevice_t();

    // The target's name for the user.
    virtual std::wstring GetName() = 0;
    // Return when the target takes navigation (or terrain) database updates;
    // avn::AvtnDeviceError_t otherwise.
    virtual void CheckNavDataSupport() = 0;
    virtual void CheckTawsSupport() = 0;
    // The unit's 16-bit product id.
    virtual std::int32_t GetProductId() = 0;
    virtual std::uint32_t GetUnitId() = 0;
    // The instruction the wizard shows before a transfer.
    virtual std::wstring GetFinishText() = 0;
    // The unit's aviation database information.
    virtual ioa::UnitAVDInfo_t GetUnitAvdInfo() = 0;
    virtual std::vector<TawsDatabase_t> GetTawsDatabases() = 0;
    // Sends one database region of size bytes from data.
    virtual void Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                          thr::PhasedProgress_t<ioa::Phase_t>& progress) = 0;
    // The texts of a progress dialog once the transfer has finished.
    virtual void GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) = 0;
    // A target of the same kind and parameters with its own duplicate of the
    // given abort event.
    virtual glo::AutoPtr_t<AvtnDevice_t> Clone(win::Event_t& abortEvent) = 0;
    // Writes a card image file to the card; the event stops the write.
    virtual void WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                                thr::PhasedProgress_t<usb::Phase_t>& progress) = 0;

protected:
    // Keeps a duplicate of the abort event's handle, so that the target may
    // outlive its creator's event object.
    explicit AvtnDevice_t(win::Event_t& abortEvent);

    const win::Handle_t& GetAbortHandle() const { return m_abortHandle; }

private:
    win::Handle_t m_abortHandle;
};

// The texts of a finished update, shared by the card programmer and the GPS
// targets.
void SetCommonCompletionMessage(tui::ProgressDlgIntf_t& dialog);

// The target for a device chosen in the device dialog; empty for a device of
// no aviation kind. Nothing is opened for such a device.
glo::AutoPtr_t<AvtnDevice_t> CreateAvtnDevice(dvx::Device_t& device, win::Event_t& abortEvent);

}  // namespace avn
