/*
 * Fills in the transfer interface with inert operations, so that a derived class overrides just
 * the calls its test is about. It holds no state, so calls may come in any order and in any
 * number. Sends and receives return normally without looking at their file, progress or cancel
 * arguments, so a normal return does not mean that anything was copied.
 */
#pragma once
// A transfer for tests that need only some of its operations: everything it
// is not told otherwise answers nothing and does nothing.

#include "DVX_MSTORTransfer.h"

namespace dvx::test {

class FakeTransfer_t : public MSTORTransferIntf_t {
public:
    std::wstring GetBasePath() override { return L"Fake"; }
    void CreateDirectories(const std::wstring&) override {}
    // Answers false for every path. The overload taking a CancelRequested_t further down is
    // separate, so a test that needs a path to exist may have to override both.
    bool PathExists(const std::wstring&, const win::Event_t&, bool) override { return false; }
    bool FileExists(const std::wstring&, const win::Event_t&, bool) override { return false; }
    // An empty value means that no figure is known, which differs from zero bytes free.
    glo::Optional_t<std::uint64_t> GetFreeSpace(const std::wstring&) override { return {}; }
    void BeginTransfer(VorlixDeviceFileIntf_t&, int) override {}
    void EndTransfer() override {}
    std::wstring GetMapSetPath(const VorlixDeviceFileIntf_t&, const std::vector<std::wstring>&, int) override {
        return {};
    }
    std::wstring MakeDevicePath(const std::wstring& relativePath) override { return relativePath; }
    // Overriding one SendFile in a derived class hides the other overloads for calls made through
    // that class; calls through the interface still reach them.
    void SendFile(fil::FileIntf_t&, const std::wstring&, thr::Progress_t&, const thr::CancelRequested_t&) override {}
    void SendFile(fil::FileIntf_t&, const std::wstring&, thr::Progress_t&, const win::Event_t&) override {}
    void SendFile(win::File_t&, const std::wstring&, StorageProgress_t&, const win::Event_t&) override {}
    void FinishSend(StorageProgress_t&, const win::Event_t&) override {}
    void ReceiveFile(const std::wstring&, const std::wstring&, thr::PhasedProgress_t<ioa::Phase_t>&,
                     const thr::CancelRequested_t&) override {}
    void ReceiveFile(const std::wstring&, const std::wstring&, thr::PhasedProgress_t<ioa::Phase_t>&,
                     const win::Event_t&) override {}
    void ReceiveFile(const std::wstring&, const std::wstring&, StorageProgress_t&, const win::Event_t&) override {}
    void ReceiveCbxFile(const std::wstring&, const std::wstring&, const win::Event_t&) override {}
    void OnMapSetSent(win::File_t&, const std::wstring&, StorageProgress_t&, const win::Event_t&) override {}
    bool PathExists(const std::wstring&, const thr::CancelRequested_t&, bool) override { return false; }
};

}  // namespace dvx::test
