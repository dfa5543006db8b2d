#pragma once
// One error record of the error-report log: the failure as reported, with
// what the program knows about itself and the computer at that moment.

#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ae1 {
class Error_t;
}

namespace err {

// A frame of a fault's stack in its module: the module's file name (empty
// when the address lies in none) and the offset from its load address.
struct FrameModule_t {
    std::string module;
    std::uint64_t offset = 0;
};

class ClientError_t {
public:
    // The source file as the exception recorded it, its line, the message,
    // the sub-id (narrow, code page 1252), the program address of a fault and
    // the stack trace (return addresses, innermost first). Takes the current
    // time first, then the computer's, the application's and the failure's
    // data. A build type or part number of the version information that does
    // not fit the vocabulary is glo::OutOfRange_t.
    ClientError_t(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                  const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace);
    ClientError_t(const ClientError_t& other);
    ClientError_t& operator=(const ClientError_t&) = delete;
    ~ClientError_t();

    const ae1::Error_t& GetError() const;
    // "Time": when the error occurred, for a record made later than that (a
    // fault logged at the next start).
    void SetTime(const glo::Time_t& time);
    // The modules of the stack trace's frames, in its order, so that the
    // trace can be read against the builds of its modules (a program whose
    // position is chosen at each start): written into "Extra" as
    //   <Frames xmlns="http://www.vorlix.com/xmlschemas/FaultFrames/v1">
    //     <Frame Module="skyferry" Offset="0x656322"/> ...
    // after the message.
    void SetFrameModules(const std::vector<FrameModule_t>& modules);
    // "UserDescription"; an empty optional removes it.
    void SetUserDescription(const glo::Optional_t<std::wstring>& description);
    // The record as the built-in error dialog shows it: lines each beginning
    // with a line feed (application, time in UTC, operating system,
    // processor and memory, source place and version, build stamp, message).
    std::wstring FormatText() const;

private:
    std::unique_ptr<ae1::Error_t> m_error;
};

// What the record says about the computer, taken from Linux.
// The distribution and kernel, e.g. "Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0-18-amd64 #1 SMP ..." (computed once).
std::wstring GetOsDescription();
// "x64, Processor Level: 6, Processors:8, Model: 158 Stepping: 10"; "x86",
// "Itanium", or "Unknown Processor type" without level for other machines.
std::wstring GetProcessorDescription();
// Total physical memory in kilobytes (at most 4294967295).
std::uint32_t GetPhysicalMemoryKb();
// The file name and extension of a source path, each upper-cased.
std::wstring GetSourceFileName(const char* sourceFile);

}  // namespace err
