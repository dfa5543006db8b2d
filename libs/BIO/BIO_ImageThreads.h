#pragma once
// The bodies of the image worker threads on a link they were given: the
// channel's handshake, the serial rate around the transfer, the dialog's
// completion, and every failure through the threads' report. The thread
// procedures build the link and the cross-thread proxies around these.

#include "BIO_ImageTransfers.h"
#include "BIO_ThreadReport.h"
#include "IOL_Link.h"
#include "WIN_Event.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

}  // namespace bio
