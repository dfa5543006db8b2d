// A unit's description file "VorlixDevice.xml" of either version, with its
// extensions: opened through the factory as the finders open it, then asked
// every question the device kinds ask, and renamed (the one write) to check
// that the rewritten file opens again with the new name.
#include "FUZZ_Support.h"

#include "DVX_Device.h"
#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "MSTOR1_VorlixDevice.h"
#include "MSTOR2_VorlixDevice.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Aborting is what makes libFuzzer record the input as a failure; a check that merely printed and
// returned would count as a pass.
[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz device description: %s\n", what);
    std::abort();
}

// Each schema version has its own Device_t, so the root's type decides the cast before
// MassStorageMode can be read. A root that is not MSTOR1 is taken as MSTOR2.
bool HasMassStorage(const dvx::VorlixDeviceFileIntf_t& reader) {
    const xml::WildcardPtr_t& root = reader.GetDocument()->GetRoot();
    if (root.Is<MSTOR1::Device_t>()) {
        return root.As<MSTOR1::Device_t>().MassStorageMode.IsSet();
    }
    return root.As<MSTOR2::Device_t>().MassStorageMode.IsSet();
}

// Nearly all answers are dropped, since the calls are made for what they might throw. Nothing is
// caught here or around the calls to this function, so an exception leaving the reader ends the
// run as a failure.
void Ask(dvx::VorlixDeviceFileIntf_t& reader) {
    const std::wstring partNumber = reader.GetPartNumber();
    (void)reader.GetDescription();
    (void)reader.GetSoftwareVersion();
    (void)reader.GetUnitId();
    (void)reader.GetAppPath();
    if (!reader.GetDisplayName().IsSet()) {
        Finding("no display name");
    }
    (void)reader.GetUpdateVersion(partNumber);
    (void)reader.GetUpdatePartNumber(L"/Vorlix/RemoteSW", L"update.rgn");
    (void)reader.GetUpdateFolder(L"update.rgn");
    // UserDataSync has no formats, so the lookup also meets an empty list.
    const dvx::SupportedFormats_t formats = {{L"GPSData", {L"GPX", L""}},
                                             {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
                                             {L"CustomPOI", {L"GPI"}},
                                             {L"PreProgrammedMaps", {L"IMG"}},
                                             {L"UserDataSync", {}}};
    (void)reader.GetDataTypes(formats);
    (void)reader.GetUpdateFilePath(partNumber, L"Vorlix/RemoteSW", L"update.rgn");
    (void)reader.GetUpdateFilePath(L"006-B0000-00", L"C:", L"other.rgn");
    (void)reader.GetFirstFilePaths(L"GPSData", {}, L"Vorlix/GPX", L"Current", dvx::DirectionToUnit);
    if (!HasMassStorage(reader)) {
        return;
    }
    // AudibleBooks is not among the formats above.
    for (const wchar_t* type : {L"GPSData", L"SupplementalMaps", L"CustomPOI", L"AudibleBooks"}) {
        (void)reader.GetDataTypeFolder(type);
        // The identifiers come from the description itself; if it gives none for a type and
        // direction, only the first-paths question is asked.
        for (int direction : {dvx::DirectionToUnit, dvx::DirectionFromUnit}) {
            for (const std::wstring& identifier : reader.GetFileIdentifiers(type, direction)) {
                (void)reader.GetFilePaths(type, identifier, L"Vorlix/Data", L"Current", direction);
            }
            (void)reader.GetFirstFilePaths(type, {L"IMG-Format2", L"IMG-Format1", L"IMG", L""}, L"Vorlix/Data",
                                           L"Current", direction);
        }
    }
    (void)reader.GetProductInventory();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, "-VorlixDevice.xml");
    const std::wstring widePath = glo::NarrowToWide(path.string(), glo::Utf8CodePage, false);
    dvx::VorlixDeviceFileFactory_t factory;
    glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> reader;
    try {
        // Refusing the input is a normal outcome here, but any other exception escapes.
        reader = factory.Create(widePath);
    } catch (const dvx::InvalidVorlixDeviceFile_t&) {
        return 0;
    }
    Ask(*reader);

    // The accented letter tests the encoding, and the markup characters must be escaped, or the
    // rewritten file would not be well-formed XML.
    const std::wstring name = L"Renamed \u00e9 <&> unit";
    reader->SetDisplayName(name);
    glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> renamed;
    try {
        // A second reader on the same path takes the name from the file, not from the first
        // reader's memory. Refusal is now a finding, because this description opened before the
        // rename.
        renamed = factory.Create(widePath);
    } catch (const dvx::InvalidVorlixDeviceFile_t&) {
        Finding("a renamed description does not open again");
    }
    if (renamed->GetDisplayName().Get() != name) {
        Finding("a renamed description does not give the new name");
    }
    // Repeating the questions exercises the parts of the rewritten file that the name comparison
    // does not touch.
    Ask(*renamed);
    return 0;
}
