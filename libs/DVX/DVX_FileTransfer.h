#pragma once
// The file transfer of mass-storage units seen as a drive or as a folder:
// FileTransfer_t does the file operations on the unit's paths, MSDTransfer_t
// adds the unit path itself. Every path stays on the unit (impl/DVX_UnitFiles.h).
//
// A file sent replaces the one at its path only once it is complete: a stop
// or a failure leaves the old file as it was and no partial one beside it.

#include "DVX_MSTORTransfer.h"

#include <string>

namespace dvx {

namespace impl {
struct UnitPath_t;
class UnitReadFile_t;
}

class FileTransfer_t : public MSTORTransferIntf_t {
public:
    std::wstring GetBasePath() override;
    void CreateDirectories(const std::wstring& path) override;
    glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring& path) override;
    std::wstring GetMapSetPath(const VorlixDeviceFileIntf_t& description, const std::vector<std::wstring>& identifiers,
                               int direction) override;
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const thr::CancelRequested_t& cancel) override;
    void SendFile(fil::FileIntf_t& source, const std::wstring& path, thr::Progress_t& progress,
                  const win::Event_t& cancel) override;
    void SendFile(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                  const win::Event_t& cancel) override;
    void FinishSend(StorageProgress_t& progress, const win::Event_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const thr::CancelRequested_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath,
                     thr::PhasedProgress_t<ioa::Phase_t>& progress, const win::Event_t& cancel) override;
    void ReceiveFile(const std::wstring& path, const std::wstring& hostPath, StorageProgress_t& progress,
                     const win::Event_t& cancel) override;
    void ReceiveCbxFile(const std::wstring& imagePath, const std::wstring& hostPath,
                        const win::Event_t& cancel) override;
    void OnMapSetSent(win::File_t& source, const std::wstring& path, StorageProgress_t& progress,
                      const win::Event_t& cancel) override;

protected:
    explicit FileTransfer_t(const std::wstring& basePath);

    // The device path on the unit; one that would leave the unit is
    // win::FileError_t 123.
    virtual impl::UnitPath_t Resolve(const std::wstring& path) const = 0;
    // The drive letter of the unit's volume; 0 when the unit is a folder.
    virtual wchar_t GetDriveLetter() const = 0;

private:
    // Resolve, with its failures as MSTORTroubleCommunicating_t.
    impl::UnitPath_t ResolveOrTrouble(const std::wstring& path) const;
    // The file at the path open for reading; any failure is
    // MSTORTroubleCommunicating_t naming the path.
    impl::UnitReadFile_t OpenOnUnit(const std::wstring& path) const;

    std::wstring m_basePath;
};

class MSDTransfer_t : public FileTransfer_t {
public:
    // Unit path: a drive root "E:" or the unit's folder. Base path: the
    // unit's name, as the user sees it.
    MSDTransfer_t(const std::wstring& unitPath, const std::wstring& basePath);

    bool PathExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    bool PathExists(const std::wstring& path, const thr::CancelRequested_t& cancel, bool wait) override;
    bool FileExists(const std::wstring& path, const win::Event_t& cancel, bool wait) override;
    void BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) override;
    void EndTransfer() override;
    // The unit path, a "/" unless the relative path starts with one (or a
    // "\"), and the relative path.
    std::wstring MakeDevicePath(const std::wstring& relativePath) override;

protected:
    impl::UnitPath_t Resolve(const std::wstring& path) const override;
    wchar_t GetDriveLetter() const override;

private:
    bool Exists(const std::wstring& path) const;

    std::wstring m_unitPath;
};

}  // namespace dvx
