#pragma once
// The file transfer of a Symbian phone: map set images and user data go to
// and come from the phone's memory card through the phone file access layer,
// with the image's map-management file "CHARTBAY.CBX" placed beside the
// image. Each dialog run and each direct exchange gets one of its own.

#include "DVX_MSTORTransfer.h"

#include <functional>
#include <memory>
#include <string>

namespace dvx {

class SymbianTransfer_t : public MSTORTransferIntf_t {
public:
    explicit SymbianTransfer_t(const std::wstring& serial);

    // The phone's name.
    std::wstring GetBasePath() override;
    // sym::Exception_t passes.
    void CreateDirectories(const std::wstring& path) override;
    // The phone answers at once: the wait is not honoured.
    bool PathExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    bool PathExists(const std::wstring& path, const thr::CancelRequested_t& cancel, bool wait) override;
    bool FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    // The memory card's free bytes; none when the card cannot be read.
    glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring& path) override;
    void BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) override;
    void EndTransfer() override;
    std::wstring GetMapSetPath(const VorlixDeviceFileIntf_t& description, const std::vector<std::wstring>& identifiers,
                               int direction) override;
    // The card's drive prefix and the path.
    std::wstring MakeDevicePath(const std::wstring& relativePath) override;
    // Not offered: glo::Assert_t.
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const thr::CancelRequested_t& cancel) override;
    // A busy target is MSTORTroubleCommunicating_t with string 8444; a
    // cancel ends the thread (glo::ExitThread_t).
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const win::Event_t& cancel) override;
    void SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                  const win::Event_t& cancel) override;
    void FinishSend(StorageProgress_t& progress, const win::Event_t& cancel) override;
    // Not offered: glo::Assert_t.
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                     const win::Event_t& cancel) override;
    // "CHARTBAY.CBX" from beside the image; MSTORFileNotFound_t without one.
    void ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                        const win::Event_t& cancel) override;
    // The sent image's "CHARTBAY.CBX" beside it on the phone; nothing for an
    // image without one or a malformed image. A copy that fails is
    // MSTORTroubleCommunicating_t (string 8444 when the phone holds it).
    void OnMapSetSent(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                      const win::Event_t& cancel) override;

private:
    void CopyToPhone(const std::wstring& pcPath, const std::wstring& path, thr::Progress_t& progress,
                     const win::Event_t& cancel);
    template <typename Phase>
    void CopyFromPhone(const std::wstring& path, const std::wstring& hostPath,
                       thr::PhasedProgress_t<Phase>& progress, Phase phase, const win::Event_t& cancel);
    bool Exists(const std::wstring& path);

    std::wstring m_serial;
};

using SymbianTransferMaker_t = std::function<std::unique_ptr<MSTORTransferIntf_t>(const std::wstring& phoneId)>;

// An empty maker removes the installed one.
void InstallSymbianTransferMaker(SymbianTransferMaker_t maker);
// The installed maker's transfer for the phone, else a SymbianTransfer_t.
std::unique_ptr<MSTORTransferIntf_t> MakeSymbianTransfer(const std::wstring& phoneId);

}  // namespace dvx
