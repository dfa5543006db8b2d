// A unit's side of the image channel: the input is the frames the unit sends
// (id as two bytes, little-endian, a length byte and that many data bytes;
// id 0xFFFF stands for a time-out), played through a scripted link to the
// channel's handshake, the image list (categories, names, descriptions), and
// for each of the first listed images a read and the same bitmap written
// back. Damaged packets may only raise the link's, the handshake's and the
// images' documented errors.
#include "BIO_Channel.h"
#include "BIO_Exception.h"
#include "FUZZ_Support.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "THR_Progress.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    win::Event_t abort(true, false);
    ioltest::FakeLink_t link(abort);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint16_t id = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        if (id == 0xFFFF) {
            link.QueueTimeout();
        } else {
            link.Queue(iol::Frame_t(id, data + at + 3, length));
        }
        at += 3 + length;
    }
    try {
        bio::Channel_t channel(link);
        const bio::ImageList_t images = channel.GetImageList();
        thr::Progress_t progress(0);
        for (std::size_t k = 0; k < std::min<std::size_t>(images.size(), 2); ++k) {
            std::vector<std::uint8_t> info;
            std::vector<std::uint8_t> bits;
            channel.GetImage(images[k], info, bits, progress);
            channel.PutImage(images[k], info, bits, progress);
        }
    } catch (const glo::Timeout_t&) {
    } catch (const iol::Exception_t&) {  // malformed packets, oversized data, bad descriptions, the handshake's
    } catch (const bio::UnsupportedImage_t&) {
    } catch (const bio::ImageMismatch_t&) {  // the unit's palette on writing names other colours
    } catch (const bio::InvalidBitmap_t&) {
    }
    return 0;
}
