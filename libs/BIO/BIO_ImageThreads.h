#pragma once
// The image worker threads. Their bodies run on a link they are given: the
// channel's handshake, the serial rate around the transfer, the dialog's
// completion, and every failure through the threads' report. The thread
// procedures, which a progress dialog starts on a thr::UIThread_t with a
// std::shared_ptr to the start record as the job, build the link and the
// cross-thread proxies around these:
//
//   auto args = std::make_shared<bio::GpsSingleXferThread_t::Args_t>();
//   args->devicePath = path;  // or args->portName and args->baudRate
//   ...
//   m_worker = std::make_unique<thr::UIThread_t>(&bio::GpsSingleXferThread_t::ThreadProc, GetCallWindow(),
//                                                dio::CallMessage, args);

#include "BIO_ImageTransfers.h"
#include "BIO_Image.h"
#include "BIO_ThreadReport.h"
#include "GLO_Optional.h"
#include "IOL_Link.h"
#include "WIN_Event.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace thr {
class UIThreadContext_t;
}

namespace bio {

// The screenshot: 8600 without a screen format; otherwise, on a serial link,
// the configured rate (`baudRate`, required there) until the image is built;
// Cancel disabled; status 8601; then ShowComplete and Close (IDOK) unless
// the stop event is set. `header` and `bits` change only on success.
void RunScreenShot(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                   const win::Event_t& stop, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& bits);

// A single-image or image-list transfer: `transfer` runs on the open image
// channel (on a serial link at the configured rate, 9600 baud again
// afterwards); completion and failures as for the screenshot.
void RunImageTransfer(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                      const win::Event_t& stop, const std::function<void(Channel_t&, const TransferUi_t&)>& transfer);

// Where a worker finds its unit: a serial port and the rate to switch to for
// the transfer, or a USB device path. The screenshot takes the port when it
// is set; the image transfers need exactly one of the two (asserted and
// reported as an internal error).
struct UnitLinkArgs_t {
    glo::Optional_t<std::wstring> portName;
    glo::Optional_t<std::uint32_t> baudRate;
    glo::Optional_t<std::wstring> devicePath;
};

// The screenshot worker. The outputs belong to the dialog's owner; they
// receive the bitmap information block and the rows, and change only on
// success. The procedure returns 0.
class GpsScreenShotThread_t {
public:
    struct Args_t : UnitLinkArgs_t {
        std::vector<std::uint8_t>* header = nullptr;
        std::vector<std::uint8_t>* bits = nullptr;
    };

    static std::uint32_t ThreadProc(thr::UIThreadContext_t& context);
};

// One image between the unit and a bitmap file: direction 0 sends the file,
// any other receives the image into it.
class GpsSingleXferThread_t {
public:
    struct Args_t : UnitLinkArgs_t {
        std::uint32_t direction = 0;
        Image_t image;
        std::wstring fileName;
    };

    static std::uint32_t ThreadProc(thr::UIThreadContext_t& context);
};

// A list of images between the unit and a folder of bitmap files named after
// the images; sending is all or nothing.
class GpsXferThread_t {
public:
    struct Args_t : UnitLinkArgs_t {
        std::uint32_t direction = 0;
        ImageList_t images;
        std::wstring folder;
    };

    static std::uint32_t ThreadProc(thr::UIThreadContext_t& context);
};

}  // namespace bio
