/*
 * Copies files onto a drive and off it in chunks, turning file failures into the drive error. Two
 * templates do the work, one for each direction, and the public overloads only choose the kind of
 * stop request and the progress phase. A stop is not among the exceptions caught here, so it
 * reaches the caller unchanged.
 */
#include "DVX_StreamCopy.h"

#include "DVX_DriveFile.h"
#include "DVX_RemovableMediaError.h"
#include "GLO_NumericCast.h"
#include "WIN_Error.h"
#include "WIN_File.h"

namespace dvx {

namespace {

template <typename Stop>
void CopyOntoDrive(win::File_t& source, const std::wstring& destination, thr::Progress_t& progress,
                   const Stop& stop) {
    try {
        DriveReplaceFile_t target(destination, true);
        // A short write is reported by the result and not by an exception. It has to become an
        // error before Commit, or an incomplete file would replace the old one.
        if (!CopyStream(source, target, progress, stop, kCopyChunkSize)) {
            throw RemovableMediaDeviceError_t(__FILE__, __LINE__, win::ErrorDiskFull);
        }
        target.Commit();
    } catch (const win::FileError_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    } catch (const win::DeviceNotReadyError_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    }
}

template <typename Phase, typename Stop>
void CopyOffDrive(const std::wstring& source, const std::wstring& destination, thr::PhasedProgress_t<Phase>& progress,
                  Phase phase, const Stop& stop) {
    // Opened and measured ahead of the try block, so failures of the source at this point keep
    // their own type.
    DriveReadFile_t from(source);
    std::uint32_t size = 0;
    glo::NarrowToULong(from.GetSize(), size, __FILE__, __LINE__);
    // The total below must fit in 32 bits: a size of 0xFFFFFFFD gives 0xFFFFFFFF, but 0xFFFFFFFE
    // plus 2 would wrap to 0.
    if (size > 0xFFFFFFFFu - 2) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    progress.SetPhase(phase, size + 2);
    try {
        // Created or emptied; a device such as /dev/full cannot be cut, and
        // need not be.
        win::File_t to(destination, win::GenericWrite, win::OpenAlways, win::FileAttributeNormal,
                       win::FileShareRead | win::FileShareWrite);
        // OpenAlways keeps existing content. Without the cut, copying 3000 bytes over a file of
        // 5000 would leave the last 2000 old bytes behind.
        if (to.GetSize() != 0) {
            to.Truncate();
        }
        if (!CopyStream(from, to, progress, stop, kCopyChunkSize)) {
            throw RemovableMediaDeviceError_t(__FILE__, __LINE__, win::ErrorDiskFull);
        }
        to.Close();
    } catch (const win::FileError_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    } catch (const win::DeviceNotReadyError_t& failure) {
        throw RemovableMediaDeviceError_t(__FILE__, __LINE__, failure.GetCode());
    }
}

}  // namespace

void CopyStreamToFile(win::File_t& source, const std::wstring& destination, thr::Progress_t& progress,
                      const thr::CancelRequested_t& cancel) {
    CopyOntoDrive(source, destination, progress, cancel);
}

void CopyStreamToFile(win::File_t& source, const std::wstring& destination, thr::Progress_t& progress,
                      const win::Event_t& abort) {
    const thr::AbortSignaledFunctor_t cancel(abort.GetHandle());
    // The cast makes the template see the base type, so both overloads share one instantiation and
    // one form of CopyStream.
    CopyOntoDrive(source, destination, progress, static_cast<const thr::CancelRequested_t&>(cancel));
}

void CopyFileToFile(const std::wstring& source, const std::wstring& destination,
                    thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) {
    CopyOffDrive(source, destination, progress, ioa::Phase_t::UserDataTransfer, cancel);
}

void CopyFileToFile(const std::wstring& source, const std::wstring& destination, StorageProgress_t& progress,
                    const win::Event_t& abort) {
    // The event itself is the stop request here, tested without waiting before each chunk is
    // written.
    CopyOffDrive(source, destination, progress, StoragePhase_t::TransferringUserData, abort);
}

}  // namespace dvx
