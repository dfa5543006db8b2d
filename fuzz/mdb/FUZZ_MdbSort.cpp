// Collation over a damaged sort subfile and random texts: a description is
// selected, then pairs of texts are compared at every level and stepped
// through element by element, forward and backward, and their bytes folded.
// Input: the read window size (FUZZ_MdbWindows.h), the sort identifier and
// lowest version (16 bits each), the compare length, the sort subfile
// (16-bit length), and up to four texts of up to 24 bytes (the rest, each
// ended by a zero byte).
//
// An exception, an answer outside -1 to 1, a step outside its text or past
// its zero, or a file reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Step(const MDB_srt_info_type* sort, const std::string& text) {
    const char* start = text.c_str();
    const char* end = start + text.size();
    std::uint32_t units = 0;
    const std::uint32_t elements = MDB_text_element_count(sort, start, &units);
    Require(elements <= text.size());
    std::uint32_t count = 0;
    const char* last = start;
    for (const char* p = start; *p != '\0'; ++count) {
        const char* next = MDB_srt_next_element(sort, p, nullptr);
        Require(next > p && next <= end);
        last = p;
        p = next;
    }
    Require(count == elements);
    if (count > 0) {
        Require(MDB_srt_prev_element(sort, start, end) == last);
    }
    for (std::uint32_t n : {1u, elements + 1}) {
        const char* skipped = MDB_text_skip_elements(sort, start, n);
        Require(skipped >= start && skipped <= end);
        Require(MDB_text_byte_length(sort, start, n) == std::uint32_t(skipped - start));
    }
    // Folding looks at every code below the character: one is enough.
    if (!text.empty()) {
        MDB_srt_fold_char(sort, static_cast<std::uint8_t>(text[0]));
    }
}

void Compare(const MDB_srt_info_type* sort, const std::string& a, const std::string& b, std::uint32_t n) {
    for (std::uint32_t highest : {0u, 5u}) {
        const int ab = MDB_compare_text(sort, a.c_str(), b.c_str(), n, highest);
        const int ba = MDB_compare_text(sort, b.c_str(), a.c_str(), n, highest);
        Require(ab >= -1 && ab <= 1 && ba >= -1 && ba <= 1);
        Require(MDB_compare_text(sort, a.c_str(), a.c_str(), n, highest) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, fuzz::MdbWindow(input.Byte())));
        const std::uint16_t id = input.Word();
        const std::uint16_t version = input.Word();
        const std::uint32_t n = input.Byte();
        database->Add(L"FUZZ.SRT", input.Part());
        const mpl::test::Bytes_t rest = input.Rest();
        std::vector<std::string> texts(1);
        for (std::uint8_t byte : rest) {
            if (byte == 0) {
                texts.emplace_back();
            } else if (texts.size() <= 4 && texts.back().size() < 24) {
                texts.back().push_back(static_cast<char>(byte));
            }
        }
        texts.resize(std::min<std::size_t>(texts.size(), 4));

        MDB_srt_info_type sort;
        Require(mpl::MdbOpenSubfile(mpl::test::ImageOf(database), &sort.file, "FUZZ.SRT") == MDB_OK);
        const int rc = MDB_srt_select(&sort, id, version);
        Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_NONE);
        if (rc == MDB_OK) {
            // Double-byte descriptions load their sub-descriptions on the way.
            MDB_srt_info_type sub;
            sub.file = sort.file;
            const int loaded = MDB_srt_load_description(&sub, 0, 1);
            Require(loaded == MDB_OK || loaded == MDB_FAIL || loaded == MDB_NONE);
        } else {
            mpl::MdbFileClose(&sort.file);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Step(&sort, texts[i]);
            Compare(&sort, texts[i], texts[(i + 1) % texts.size()], n == 255 ? 0xFFFFFFFFu : n);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
