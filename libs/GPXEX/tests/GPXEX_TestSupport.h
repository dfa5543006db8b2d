#pragma once
// Shared helpers of the GPX tests: documents parsed from text (validated or
// not), DOM documents written out as text, files and outside commands.

#include "GLO_String.h"
#include "WDB_Database.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_Writer.h"

#include <xercesc/dom/DOM.hpp>
#include <xsd/cxx/xml/string.hxx>

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>

// gcc says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define GPXEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GPXEX_TEST_ASAN 1
#endif
#endif

#if defined(GPXEX_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace gpxex::test {

inline std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }
inline std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

// A parsed document; the reader owns it. With schemas it is validated.
class Parsed_t {
public:
    explicit Parsed_t(const std::string& text, const xml::SchemaResourceMap_t& schemas = {})
        : m_stream(text, xml::SchemaMap_t()), m_reader(m_stream.GetInputSource(), schemas) {}

    xercesc::DOMDocument& Document() const { return *m_reader.GetDocument().Get(); }
    xercesc::DOMElement& Root() const { return *Document().getDocumentElement(); }

private:
    xml::IStringStream_t m_stream;
    xml::Reader_t m_reader;
};

// The document as the program's writer writes it (UTF-8, indented).
inline std::string ToText(const xercesc::DOMDocument& document) {
    xml::OStringStream_t out;
    xml::Writer_t().Write(out, &document);
    return out.GetText();
}

inline std::wstring Attribute(const xercesc::DOMElement& element, const wchar_t* name) {
    return xsd::cxx::xml::transcode<wchar_t>(element.getAttribute(xsd::cxx::xml::string(name).c_str()));
}

// A fresh, empty folder for the running test in the temporary folder.
inline std::filesystem::path ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(base != nullptr ? base : "/tmp") / "gpxex-tests" /
                                   (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fixture of tests/data.
inline std::string Fixture(const std::string& name) { return ReadFile(std::filesystem::path(GPXEX_TEST_DATA) / name); }

// Runs a shell command; its exit status and what it wrote to its output.
struct Run_t {
    int status = -1;
    std::string output;
};

inline Run_t RunCommand(const std::string& command) {
    Run_t run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A C library locale with a decimal comma (LC_NUMERIC only), compiled once
// per process into the temporary folder: the test machines install no locale
// but C. Null when it cannot be made; the caller frees it.
inline locale_t NewCommaLocale() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        const std::filesystem::path path = std::filesystem::path(base != nullptr ? base : "/tmp") / "locales";
        std::filesystem::create_directories(path);
        const Run_t run = RunCommand("localedef -i de_DE -f UTF-8 " + Quoted((path / "de_DE.UTF-8").string()));
        return run.status > 1 ? std::string() : path.string();  // 1: warnings only
    }();
    if (folder.empty()) {
        return locale_t(nullptr);
    }
    // The C library keeps a few bytes of the search path for good; LOCPATH
    // is set only for this load, so later locale calls do not do the same.
    ::setenv("LOCPATH", folder.c_str(), 1);
#if defined(GPXEX_TEST_ASAN)
    __lsan_disable();
#endif
    const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(nullptr));
#if defined(GPXEX_TEST_ASAN)
    __lsan_enable();
#endif
    ::unsetenv("LOCPATH");
    return numeric;
}

// The items of both versions' time tests: waypoint W, route R of point P,
// both at the time, and track T of a point at the time and one at the last
// time.
inline std::string ItemsAtTime(const std::string& time, const std::string& lastTime) {
    const std::string stamp = "<time>" + time + "</time>";
    return "<wpt lat=\"1\" lon=\"1\">" + stamp + "<name>W</name></wpt>"
           "<rte><name>R</name><rtept lat=\"2\" lon=\"2\">" + stamp + "<name>P</name></rtept></rte>"
           "<trk><name>T</name><trkseg><trkpt lat=\"3\" lon=\"3\">" + stamp + "</trkpt>"
           "<trkpt lat=\"3\" lon=\"4\"><time>" + lastTime + "</time></trkpt></trkseg></trk>";
}

// Those items all imported, without the time the database cannot hold; the
// last track point at its time.
inline void ExpectItemsWithoutTime(const wdb::Database_t& database, std::int32_t lastSeconds) {
    ASSERT_TRUE(database.HasWaypoint(L"W"));
    EXPECT_FALSE(database.FindWaypoint(L"W")->second.GetTime().IsSet());
    ASSERT_TRUE(database.HasWaypoint(L"P"));
    EXPECT_FALSE(database.FindWaypoint(L"P")->second.GetTime().IsSet());
    EXPECT_TRUE(database.HasRoute(L"R"));
    ASSERT_TRUE(database.HasTrack(L"T"));
    const wdb::Track_t& track = database.FindTrack(L"T")->second;
    ASSERT_EQ(2u, track.GetPointCount());
    EXPECT_FALSE(track.begin()->GetTime().IsSet());
    EXPECT_EQ(lastSeconds, std::next(track.begin())->GetTime().Get().GetTime());
}

}  // namespace gpxex::test
