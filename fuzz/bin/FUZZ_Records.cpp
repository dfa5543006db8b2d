// The record framings of the program's binary files, read one after another
// from memory and from a file, and each body read field by field as the
// record readers do. The first byte picks the framing and the code page of
// the narrow texts; the rest is the stream. An old-style record written
// again must read back as it was; records end cleanly only after the last
// byte (a cut anywhere in a record is damage), and a file reads as the same
// bytes in memory.
#include "FUZZ_Support.h"

#include "BIN_FileStream.h"
#include "BIN_MemStream.h"
#include "BIN_Record.h"
#include "GLO_String.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr glo::CodePage_t kCodePages[] = {1252, 65001, 437, 20127};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz records: %s\n", what);
    std::abort();
}

// Every kind of field in turn until the body runs out.
void ReadFields(bin::istream& body) {
    std::uint8_t byte = 0;
    bool flag = false;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    std::string narrow;
    std::wstring wide;
    char some[7];
    for (int round = 0; round < 64 && !body.fail(); ++round) {
        body >> byte >> flag >> i16 >> u16 >> wide >> i32 >> u32 >> narrow >> i64 >> u64 >> f >> d;
        (void)body.peek();
        (void)body.readsome(some, sizeof some);
        body.ignore(byte);
    }
}

struct Outcome_t {
    int records = 0;
    bool bad = false;
    std::int64_t cleanEnd = -1;  // where the records ended without damage
};

template <typename Record>
Outcome_t ReadRecords(bin::istream& in, glo::CodePage_t codePage) {
    in.set_codepage(codePage);
    Outcome_t outcome;
    // Every record takes at least its framing bytes, so this ends.
    while (!in.fail()) {
        const std::int64_t start = in.tellg();
        Record record(0);
        in >> record;
        if (in.fail()) {
            outcome.cleanEnd = in.bad() ? -1 : start;
            break;
        }
        ++outcome.records;
        ReadFields(record);
    }
    outcome.bad = in.bad();
    return outcome;
}

// A stream of records ends cleanly only after its last byte, and a file
// reads as the same bytes in memory do.
void CheckOutcomes(const Outcome_t& memory, const Outcome_t& file, std::size_t size) {
    if (!memory.bad && memory.cleanEnd != static_cast<std::int64_t>(size)) {
        Finding("records ended cleanly before the end of the data");
    }
    if (memory.records != file.records || memory.bad != file.bad) {
        Finding("a file of records reads otherwise than the same bytes in memory");
    }
}

void CheckOldRecordRewrite(const std::uint8_t* data, std::size_t size) {
    bin::imemstream in(data, static_cast<std::uint32_t>(size));
    bin::oldrecord_t record(0);
    in >> record;
    if (in.fail()) {
        return;
    }
    const std::string body = record.str();
    bin::stringstream written;
    written << record;
    bin::oldrecord_t again(0);
    written >> again;
    if (written.fail() || again.type() != record.type() || again.str() != body) {
        Finding("an old-style record written again reads back otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool old = (data[0] & 1) != 0;
    const glo::CodePage_t codePage = kCodePages[(data[0] >> 1) & 3];
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;

    bin::imemstream memory(bytes, static_cast<std::uint32_t>(count));
    const Outcome_t fromMemory =
        old ? ReadRecords<bin::oldrecord_t>(memory, codePage) : ReadRecords<bin::record_t>(memory, codePage);
    if (old) {
        CheckOldRecordRewrite(bytes, count);
    }

    const std::filesystem::path path = fuzz::ScratchFile(bytes, count, ".rec");
    bin::ifstream file(glo::NarrowToWide(path.string(), glo::Utf8CodePage, false));
    const Outcome_t fromFile =
        old ? ReadRecords<bin::oldrecord_t>(file, codePage) : ReadRecords<bin::record_t>(file, codePage);
    CheckOutcomes(fromMemory, fromFile, count);
    return 0;
}
