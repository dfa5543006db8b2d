#pragma once
// Shared helpers of the XML tests: the test schemas' namespaces and resource
// numbers, a scratch folder per test, reading files back.

#include "GLO_String.h"
#include "XML_SchemaMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace xml::test {

inline constexpr const wchar_t* TestNs = L"http://www.vorlix.com/xmlschemas/XmlTest/v1";
inline constexpr const wchar_t* ExtensionNs = L"http://www.vorlix.com/xmlschemas/XmlTestExtension/v1";
inline constexpr std::int32_t TestSchema = 100;
inline constexpr std::int32_t PlainSchema = 101;
inline constexpr std::int32_t ExtensionSchema = 102;

inline SchemaMap_t TestSchemas() {
    SchemaMap_t schemas;
    schemas[TestNs].schemaResource = TestSchema;
    return schemas;
}

inline std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }
inline std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

// A fresh, empty folder for the running test in the temporary folder.
inline std::filesystem::path ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(base != nullptr ? base : "/tmp") / "xml-tests" /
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

}  // namespace xml::test
