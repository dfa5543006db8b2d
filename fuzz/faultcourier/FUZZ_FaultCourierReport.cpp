// The report file FaultCourier reads back to tell the user what failed.
#include "FC_Dialog.h"
#include "FUZZ_Support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::LastFailureIn(fuzz::Bytes(data, size));
    return 0;
}
