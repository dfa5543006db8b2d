#pragma once
// A Palm handheld of the iTrova line as an aviation target. The program
// never talks to the handheld: every answer comes from the PDA status file
// that the handheld left at its last HotSync, read anew each time, and a
// transfer puts the region file into the region conduit's folder, where the
// next HotSync takes it over.

#include "AVN_AvtnDevice.h"

#include <string>

namespace ps1 {
class PdaStatus_t;
}

namespace avn {

extern const std::wstring PalmNotSupportedText;
extern const std::wstring PalmStatusFileErrorText;

class AvtnPalm_t : public AvtnDevice_t {
public:
    // Talks to nothing.
    AvtnPalm_t(const std::wstring& userName, win::Event_t& abortEvent);

    const std::wstring& GetUserName() const { return m_userName; }

    std::wstring GetName() override;
    // Application 901 and navigation data parameters in the status file.
    void CheckNavDataSupport() override;
    // Data 902 under the first Application 901, and a TAWS database.
    void CheckTawsSupport() override;
    std::int32_t GetProductId() override;
    // The status file's own unit id.
    std::uint32_t GetUnitId() override;
    std::wstring GetFinishText() override;
    // From the status file's navigation data parameters; transfer kind 1.
    ioa::UnitAVDInfo_t GetUnitAvdInfo() override;
    // The status file's TAWS databases in file order.
    std::vector<TawsDatabase_t> GetTawsDatabases() override;
    // Writes "<region>.DAT" into the region conduit's folder of the user, in
    // chunks of 1024 bytes with the abort event tested after each (set:
    // glo::Terminate_t). The file is written under a temporary name and
    // renamed when complete; a short stream (fil::FileError_t), a failed
    // write or an abort leaves no file behind.
    void Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                  thr::PhasedProgress_t<ioa::Phase_t>& progress) override;
    void GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) override;
    glo::AutoPtr_t<AvtnDevice_t> Clone(win::Event_t& abortEvent) override;
    // A handheld takes no card image: glo::Assert_t.
    void WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                        thr::PhasedProgress_t<usb::Phase_t>& progress) override;

private:
    // The status file read with the Palm libraries loaded; a failing library
    // call or a file the XML layer refuses is the status file error, a
    // missing library passes as it is.
    ps1::PdaStatus_t ReadStatus() const;

    std::wstring m_userName;
};

}  // namespace avn
