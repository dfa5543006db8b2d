#pragma once
// The file transfer of a Windows Mobile device: map set images, GPX files and
// the image's map-management file "CHARTBAY.CBX" go to and come from the
// device over the remote API's file calls. Around a transfer the PDA program
// on the device is started in import or export mode and told to leave it
// at the end; it runs on the device, never on this machine.

#include "DVX_MSTORTransfer.h"
#include "DVX_WindowsMobileLocation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace dvx {

class WMDTransfer_t : public MSTORTransferIntf_t {
public:
    // How long a wait for a file the PDA program exports lasts at most.
    static constexpr std::chrono::milliseconds ExportDeadline{120000};

    // The location chosen in the device kind's pane, none when none was;
    // the base path is what GetBasePath gives.
    WMDTransfer_t(const glo::Optional_t<WindowsMobileLocation_t>& location, const std::wstring& basePath,
                  std::chrono::milliseconds exportDeadline = ExportDeadline);

    std::wstring GetBasePath() override;
    // Every folder of the path's folder part.
    void CreateDirectories(const std::wstring& path) override;
    // Not offered: glo::Assert_t.
    bool PathExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    bool PathExists(const std::wstring& path, const thr::CancelRequested_t& cancel, bool wait) override;
    // With wait set after BeginTransfer started the PDA program, looks every
    // 500 ms until the file has data, the cancel event ends the wait
    // (glo::Terminate_t) or the deadline passes (MSTORTroubleCommunicating_t).
    bool FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    // The free space of the path's storage root; none when the PDA program
    // cannot tell.
    glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring& path) override;
    // The map set at the path stays until the new one is whole beside it.
    void CheckRoomBeside(const std::wstring& path, const std::function<std::uint64_t()>& leastSize) override;
    // Holds the handheld (the one in the machine's cradle, in the machine's
    // lock folder), then starts the PDA program when the device holds it
    // ("-entergpx" with "import" for direction 0, "export" for 1); a failed
    // start is MSTORException_t, and lets the handheld go.
    void BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) override;
    // Tells a started program "-exitgpx"; its result does not matter.
    void EndTransfer() override;
    // The chosen location's path: glo::Assert_t without one.
    std::wstring GetMapSetPath(const VorlixDeviceFileIntf_t& description, const std::vector<std::wstring>& identifiers,
                               int direction) override;
    // The path as it is.
    std::wstring MakeDevicePath(const std::wstring& relativePath) override;
    // The file is written beside the one at the path and put in its place
    // once complete; a failed or stopped send deletes what it wrote and
    // leaves the old file as it was.
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const thr::CancelRequested_t& cancel) override;
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const win::Event_t& cancel) override;
    void SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                  const win::Event_t& cancel) override;
    void FinishSend(StorageProgress_t& progress, const win::Event_t& cancel) override;
    // A file missing on the device is MSTORFileNotFound_t.
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                     const win::Event_t& cancel) override;
    // "CHARTBAY.CBX" (exact case) out of the image on the device, read in
    // place; nothing written for an image without one.
    void ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                        const win::Event_t& cancel) override;
    void OnMapSetSent(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                      const win::Event_t& cancel) override;

private:
    // Starts the PDA program as BeginTransfer says.
    void StartProgram(VorlixDeviceFileIntf_t& description, int direction);
    using Stopped_t = std::function<bool()>;
    using Read_t = std::function<std::uint32_t(void*, std::uint32_t)>;
    // Sends the size bytes read to the path.
    void Send(const Read_t& read, std::uint64_t size, const std::wstring& path, thr::Progress_t& progress,
              const Stopped_t& stopped, std::uint32_t chunk);
    template <typename Phase>
    void Receive(const std::wstring& path, const std::wstring& hostPath, thr::PhasedProgress_t<Phase>& progress,
                 Phase phase, const Stopped_t& stopped);

    glo::Optional_t<WindowsMobileLocation_t> m_location;
    std::wstring m_basePath;
    std::wstring m_programPath;
    std::chrono::milliseconds m_exportDeadline;
};

using WMDTransferMaker_t = std::function<std::unique_ptr<MSTORTransferIntf_t>(
    const glo::Optional_t<WindowsMobileLocation_t>& location, const std::wstring& deviceName)>;

// An empty maker removes the installed one.
void InstallWMDTransferMaker(WMDTransferMaker_t maker);
// The installed maker's transfer for the device, else a WMDTransfer_t with
// the device's name as its base path and the location, if any, where a map
// set goes.
std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const glo::Optional_t<WindowsMobileLocation_t>& location,
                                                     const std::wstring& deviceName);
// The same without a location, for exchanges that move no map set.
std::unique_ptr<MSTORTransferIntf_t> MakeWMDTransfer(const std::wstring& deviceName);

}  // namespace dvx
