/*
 * Builds description XML as plain text: each helper returns one element as a string, and a wider
 * helper takes that string as its content, so File goes into DataType, DataType and Update into
 * MassStorage, and the finished body into Document. Values go in unescaped, so callers pass text
 * that is already fit for XML. WriteFile puts the result on disk, ReadFile gets it back, and
 * ValidatesWithXmllint judges the file at a path. The helpers share no state but the file system,
 * where ScratchFolder gives a test its own place and empties it on every call.
 */
#pragma once
// Description files for the tests: the pieces of a "VorlixDevice.xml", a
// scratch folder per test, and xmllint's verdict on a file against the
// project's schemas.

#include "GLO_String.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Declared outside the namespace so that it names the C library's variable; it hands the tests'
// environment on to xmllint.
extern char** environ;

namespace dvx::test {

// These serve both as the xmlns of the built elements and as the imported namespaces in
// ValidatesWithXmllint, so each must equal its schema's target namespace.
inline const std::string V1 = "http://www.vorlix.com/xmlschemas/VorlixDevice/v1";
inline const std::string V2 = "http://www.vorlix.com/xmlschemas/VorlixDevice/v2";
inline const std::string DeviceExtensionNs = "http://www.vorlix.com/xmlschemas/VorlixDeviceExtensions/v1";
inline const std::string AppPathNs = "http://www.vorlix.com/xmlschemas/RoamlyAppPathExtension/v1";

// Any version but 1 gives V2.
inline std::string Namespace(int version) { return version == 1 ? V1 : V2; }

// A "Device" root in the version's default namespace around the body.
inline std::string Document(int version, const std::string& body) {
    // The default namespace covers every element in the body without an xmlns of its own, which is
    // why Model, File and the like carry none.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Device xmlns=\"" + Namespace(version) + "\">" + body +
           "</Device>\n";
}

// An "Extensions" element around its children.
inline std::string Extensions(const std::string& children) { return "<Extensions>" + children + "</Extensions>"; }

// The model; extensions is its whole "Extensions" element, if any.
inline std::string Model(const std::string& extensions = std::string(),
                         const std::string& partNumber = "006-B0123-00") {
    return "<Model><PartNumber>" + partNumber +
           "</PartNumber><SoftwareVersion>320</SoftwareVersion><Description>Roamer 300</Description>" + extensions +
           "</Model>";
}

// The xmlns here replaces the document's default for this element and its Path child.
inline std::string AppPath(const std::string& path) {
    return "<AppPathExtension xmlns=\"" + AppPathNs + "\"><Path>" + path + "</Path></AppPathExtension>";
}

inline std::string DeviceExtension(const std::string& ifix) {
    return "<DeviceExtension xmlns=\"" + DeviceExtensionNs + "\"><Ifix>" + ifix + "</Ifix></DeviceExtension>";
}

// An extension element of a vocabulary that no read registers.
inline std::string ForeignExtension() { return "<Dock xmlns=\"urn:example:dock\" Slot=\"2\"><Bay>north</Bay></Dock>"; }

// The default is above 2147483647, so a reader that keeps the number in a signed 32-bit integer
// would not return it.
inline std::string Id(const std::string& id = "3405691582") { return "<Id>" + id + "</Id>"; }

// Absence is written in two ways: an empty identifier drops its element, while an empty path or
// baseName still writes an empty element and only "-" drops it.
struct FileForm_t {
    std::string identifier;  // none when empty
    std::string path;        // none when "-"
    std::string baseName;    // none when "-"
    std::string extension = "gpx";
    std::string direction = "InputOutput";
};

inline std::string File(const FileForm_t& form) {
    std::string text = "<File><Specification>";
    if (!form.identifier.empty()) {
        text += "<Identifier>" + form.identifier + "</Identifier>";
    }
    text += "</Specification><Location>";
    if (form.path != "-") {
        text += "<Path>" + form.path + "</Path>";
    }
    if (form.baseName != "-") {
        text += "<BaseName>" + form.baseName + "</BaseName>";
    }
    text += "<FileExtension>" + form.extension + "</FileExtension></Location><TransferDirection>" + form.direction +
            "</TransferDirection></File>";
    return text;
}

// files is any number of File results joined together, or empty for a data type without files.
inline std::string DataType(const std::string& name, const std::string& files) {
    return "<DataType><Name>" + name + "</Name>" + files + "</DataType>";
}

// rest lands after Version, still inside UpdateFile. The numbers are not padded, so a minor of 5
// is written as 5, not 05.
inline std::string Update(const std::string& partNumber, int major, int minor, const std::string& rest = {}) {
    return "<UpdateFile><PartNumber>" + partNumber + "</PartNumber><Version><Major>" + std::to_string(major) +
           "</Major><Minor>" + std::to_string(minor) + "</Minor></Version>" + rest + "</UpdateFile>";
}

// Without a second argument there is one update; pass an empty string for none.
inline std::string MassStorage(const std::string& dataTypes,
                               const std::string& updates = Update("006-B0123-00", 3, 20)) {
    return "<MassStorageMode>" + dataTypes + updates + "</MassStorageMode>";
}

inline std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }
inline std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

// A fresh, empty folder for the running test in the temporary folder.
inline std::filesystem::path ScratchFolder() {
    // Null unless a test is running, so this must be called from within a test or its fixture's
    // SetUp.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(base != nullptr ? base : "/tmp") / "dvx-tests" /
                                   (std::string(info->test_suite_name()) + "." + info->name());
    // Clears what an earlier run left. A second call in the same test returns the same path and
    // deletes the files of the first, so keep the returned path when several files are needed.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// just like an empty one.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces earlier content. The stream closes on return, so the
// caller can read the returned path at once.
inline std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

// xmllint's verdict on the file: a schema that imports the four schemas of
// the description, so that extension elements are checked as well.
inline bool ValidatesWithXmllint(const std::filesystem::path& file) {
    const std::filesystem::path schemas = SKYFERRY_SCHEMA_DIR;
    // Written beside the file and removed afterwards, so the file under test must not have this
    // name.
    const std::filesystem::path driver = file.parent_path() / "all-description-schemas.xsd";
    std::string text = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:tests\">\n";
    for (const auto& [ns, name] : {std::pair{V1, "VorlixDevice_v1.xsd"}, std::pair{V2, "VorlixDevice_v2.xsd"},
                                   std::pair{DeviceExtensionNs, "VorlixDeviceExtensions_v1.xsd"},
                                   std::pair{AppPathNs, "RoamlyAppPathExtension_v1.xsd"}}) {
        // A relative location would be resolved against the driver's folder, so the schema folder
        // has to be an absolute path.
        text += "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + (schemas / name).string() + "\"/>\n";
    }
    text += "</xs:schema>\n";
    WriteFile(driver, text);
    // Named strings, because the argument array only borrows their characters and they must live
    // until the spawn is done.
    const std::string driverPath = driver.string();
    const std::string filePath = file.string();
    const char* arguments[] = {"xmllint",          "--noout",        "--nonet", "--schema",
                               driverPath.c_str(), filePath.c_str(), nullptr};
    // Its findings would only clutter the test output; the verdict is the exit status.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Looks xmllint up in PATH and returns an error number, with 0 for success, rather than
    // setting errno.
    const int started = ::posix_spawnp(&child, "xmllint", &quiet, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&quiet);
    // Recorded as a failure of its own, as a bare false would satisfy a test that expects an
    // invalid file.
    if (started != 0) {
        ADD_FAILURE() << "xmllint cannot be started";
        return false;
    }
    // Wait before removing the driver, which xmllint may still be reading.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove(driver);
    // The exit status means something only after a normal exit; a child ended by a signal counts
    // as not valid.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dvx::test
