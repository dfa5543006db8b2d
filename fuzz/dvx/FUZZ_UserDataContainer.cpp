// A user-data container file as a removable drive's receive reads it: the
// container, the partition holding user data and the ADM files in it, read
// into a database. Damage is reported through the message box (the reader's
// own handling); nothing may escape.
#include "FUZZ_Support.h"

#include "DVX_UserData.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <cstdint>
#include <string>

namespace {

class Box_t : public tui::MessageBoxIntf_t {
public:
    std::uint32_t Show(const std::wstring&, std::uint32_t, std::uint32_t) override { return 1; }
    void ShowNoReply(const std::wstring&, std::uint32_t, std::uint32_t) override {}
};

class NeverStop_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NeverStop_t);
    }
    bool IsCancelRequested() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path = fuzz::ScratchFile(data, size, ".adm").wstring();
    Box_t box;
    thr::Progress_t progress(0);
    wdb::Database_t database(L"WPT", 20);
    dvx::ReadAdmFile(box, progress, NeverStop_t(), path, {1, 3, 4}, database);
    return 0;
}
