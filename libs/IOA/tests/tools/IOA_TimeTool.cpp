// Prints the protocol's time conversions for the date check:
//   ioa_time_tool epoch                      the epoch as "YYYY-MM-DD hh:mm:ss" (UTC)
//   ioa_time_tool from YYYY MM DD hh mm ss   the device time of that UTC time
//   ioa_time_tool to SECONDS                 the UTC time of a device time, or "none"

#include "IOA_TimeData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void PrintTime(const glo::Time_t& time) {
    const std::tm fields = time.ToBrokenDownTime();
    std::printf("%04d-%02d-%02d %02d:%02d:%02d\n", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                fields.tm_hour, fields.tm_min, fields.tm_sec);
}

unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "epoch") == 0) {
        PrintTime(ioa::GetProtocolEpoch());
        return 0;
    }
    if (argc == 8 && std::strcmp(argv[1], "from") == 0) {
        const glo::Time_t time(static_cast<std::uint16_t>(Number(argv[2])), static_cast<std::uint16_t>(Number(argv[3])),
                               static_cast<std::uint16_t>(Number(argv[4])), static_cast<std::uint16_t>(Number(argv[5])),
                               static_cast<std::uint16_t>(Number(argv[6])), static_cast<std::uint16_t>(Number(argv[7])));
        std::printf("%u\n", static_cast<unsigned>(ioa::FromTime(time)));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "to") == 0) {
        const auto time = ioa::ToOptionalTime(static_cast<std::uint32_t>(Number(argv[2])));
        if (time.IsSet()) {
            PrintTime(time.Get());
        } else {
            std::printf("none\n");
        }
        return 0;
    }
    std::fprintf(stderr, "usage: ioa_time_tool epoch | from Y M D h m s | to SECONDS\n");
    return 2;
}
