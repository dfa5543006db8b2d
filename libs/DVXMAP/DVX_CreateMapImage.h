#pragma once
// The map set image of a selection: a disk image container holding the
// selected maps, the trimmed index and traffic subfiles, the type files and
// the map-management file, built after the size checks into the given file.

#include "DVXMAP_MapImagePhaseChange.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "THR_Progress.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dvx {

// Every refusal is shown through the message box and ends in
// glo::ExitThread_t: a product or family whose installed files are missing or
// damaged with message 5797 naming it, one whose folder can no longer be
// reached with message 5792 naming the folder, two maps that need one file of
// the set with message 5791 naming both and their products, two maps of one
// map number with message 5796, a packaged map and a plain one with message
// 5798 naming both. Each selected map is opened and read as the set will hold
// it once the sizes passed, before anything is built.
// Cancellation and other errors pass through, after the container and every
// temporary file were released.
void CreateMapImage(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const win::Event_t& abort,
                    MapImagePhaseChangeIntf_t& phases, const std::wstring& imagePath,
                    const wdb::Database_t& selection, const std::wstring& destinationName,
                    const glo::Optional_t<std::uint64_t>& capacity, bool includeElevation, bool fillDisk);

// The text CreateMapImage shows for a failure of the selection's products:
// message 5797, 5792, 5791, 5796 or 5798 as above; empty for any other
// failure.
std::wstring MapSetRefusalText(const glo::Exception_t& failure);

// Runs a step of a map set send that meets the selection's products before
// anything is written (sizing the set, the image format of its first product,
// the build): a failure MapSetRefusalText tells is shown through the message
// box (warning icon, OK), then glo::ExitThread_t; every other failure passes
// through. Every sender's steps before the build go through it, so that no
// damaged product reaches a worker as an unexpected failure.
void RefuseMapSetFailures(tui::MessageBoxIntf_t& messageBox, const std::function<void()>& step);

// The bytes the container will need: the trimmed subfiles as estimated and the
// map files. dsk::ExceededMaxDiskSize_t beyond 4 GB.
std::uint32_t EstimateMapImageSize(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                   bool includeElevation);
// The same without the trimmed subfiles.
std::uint32_t EstimateMapFilesImageSize(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                        bool includeElevation);

// The mount point of the file system that holds the path (the "drive" of
// the messages).
std::wstring DriveOfPath(const std::wstring& path);

}  // namespace dvx
