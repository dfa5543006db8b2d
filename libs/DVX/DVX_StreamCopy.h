#pragma once
// The copies that put files onto a drive and take them off it: a chunked copy
// between two open files that advances a progress object and can be stopped
// between chunks, and two wrappers that open both ends by path and turn file
// failures into the drive error.
//
// A stop is glo::Terminate_t, never a success: the caller must not go on as
// if the file had arrived. A file put onto a drive replaces the old one only
// once it is complete (DriveReplaceFile_t), so a stop, a pulled card or a
// full medium leaves the old file as it was.

#include "DVX_StoragePhases.h"
#include "GLO_Exception.h"
#include "IOA_Phase.h"
#include "THR_CancelRequested.h"
#include "THR_PhasedProgress.h"
#include "THR_Progress.h"
#include "WIN_Event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {
class File_t;
}

namespace dvx {

// What every caller copies in.
inline constexpr std::uint32_t kCopyChunkSize = 1048576;

// Copies the source from its position to its end, chunk by chunk: before a
// chunk is written the stop request is asked (a stop is glo::Terminate_t,
// with the whole chunks before it written), after it the progress advances
// by its size. False when a write wrote fewer bytes than asked. The ends
// need Read and Write as win::File_t has them; their failures pass on.
template <typename Source, typename Destination, typename StopTest>
bool CopyStreamChunks(Source& source, Destination& destination, thr::Progress_t& progress, const StopTest& stop,
                      std::uint32_t chunkSize) {
    GLO_ASSERT(chunkSize > 0);
    std::vector<std::uint8_t> buffer(chunkSize);
    for (std::uint32_t count = source.Read(buffer.data(), chunkSize); count != 0;
         count = source.Read(buffer.data(), chunkSize)) {
        if (stop()) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (destination.Write(buffer.data(), count) < count) {
            return false;
        }
        progress.Advance(count);
    }
    return true;
}

template <typename Source, typename Destination>
bool CopyStream(Source& source, Destination& destination, thr::Progress_t& progress,
                const thr::CancelRequested_t& cancel, std::uint32_t chunkSize) {
    return CopyStreamChunks(source, destination, progress, [&cancel] { return cancel.IsCancelRequested(); },
                            chunkSize);
}

// The stop request is the event being set; a failed test is win::Error_t.
template <typename Source, typename Destination>
bool CopyStream(Source& source, Destination& destination, thr::Progress_t& progress, const win::Event_t& abort,
                std::uint32_t chunkSize) {
    return CopyStreamChunks(source, destination, progress, [&abort] { return abort.Wait(0); }, chunkSize);
}

// Puts the rest of an open file onto a drive path ("E:\vorlix\..."), written
// through, in 1 MiB chunks, replacing the file there only once all of it is
// on the medium. File failures, a short write (code 112, the medium is full)
// and a drive that is not there are dvx::RemovableMediaDeviceError_t with the
// cause's code; a stop is glo::Terminate_t and leaves the old file.
void CopyStreamToFile(win::File_t& source, const std::wstring& destination, thr::Progress_t& progress,
                      const thr::CancelRequested_t& cancel);
void CopyStreamToFile(win::File_t& source, const std::wstring& destination, thr::Progress_t& progress,
                      const win::Event_t& abort);

// Copies a file of a drive into a file of the computer (created or emptied,
// not written through). The progress gets the phase of user data with the
// file's size plus 2 as its total (the caller advances twice more while it
// reads the copy). A source that cannot be opened is win::FileError_t as it
// came; one of 4 GiB or more is glo::OutOfRange_t before the destination is
// touched; later failures are dvx::RemovableMediaDeviceError_t.
void CopyFileToFile(const std::wstring& source, const std::wstring& destination,
                    thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel);
void CopyFileToFile(const std::wstring& source, const std::wstring& destination, StorageProgress_t& progress,
                    const win::Event_t& abort);

}  // namespace dvx
