// unity: alone (file-local names that another source of its target defines too)
// The readers of the description file: the factory's choice of reader, the
// answers of both versions, the folder rules, the data types a description
// grants, renaming the unit, and descriptions whose paths leave the unit.

#include "DVX_FakeTransfer.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_Device.h"
#include "DVX_Exception.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFilev1.h"
#include "DVX_VorlixDeviceFilev2.h"
#include "XML_Document.h"
#include "XML_Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dvx::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The factory lives only for this call. The reader it returns belongs to the caller and works
// without it.
glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> Open(const std::filesystem::path& file) {
    dvx::VorlixDeviceFileFactory_t factory;
    return factory.Create(file.wstring());
}

// A description file written into the test's scratch folder.
std::filesystem::path Description(int version, const std::string& body) {
    return WriteFile(ScratchFolder() / "Vorlix" / "VorlixDevice.xml", Document(version, body));
}

glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> Reader(int version, const std::string& body) {
    return Open(Description(version, body));
}

const std::string GpxNs = "http://www.topografix.com/GPX/1/1";

// The host sees the unit's folders below a base folder.
class Transfer_t : public dvx::test::FakeTransfer_t {
public:
    explicit Transfer_t(std::filesystem::path base) : m_base(std::move(base)) {}
    // Beginning and ending a transfer do nothing here, because the unit's folders are plain local
    // folders that need no preparation.
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t&, int) override {}
    void EndTransfer() override {}
    // Adds a separator only where the folder does not start with one: "GPX" and "/GPX" both end up
    // as base/GPX. An empty folder gives the base with a trailing slash.
    std::wstring MakeDevicePath(const std::wstring& folder) override {
        const bool rooted = !folder.empty() && (folder[0] == L'/' || folder[0] == L'\\');
        return m_base.wstring() + (rooted ? L"" : L"/") + folder;
    }

private:
    std::filesystem::path m_base;
};

// The parameter is the version of the description, 1 or 2. Tests branch on it only where the two
// readers are meant to differ.
class VorlixDeviceFile : public ::testing::TestWithParam<int> {};

// Both readers must give the same answers for one body; just the class that the factory picks
// differs.
TEST_P(VorlixDeviceFile, ReadsBothVersionsWithTheirExtensions) {
    const int version = GetParam();
    const std::string body = Model(Extensions(AppPath("/Apps/Roamly%20Nav/roamly.bin"))) + Id() +
                             "<DisplayName>  Trail   unit </DisplayName>" +
                             MassStorage(DataType("GPSData", File({GpxNs, "/GPX/", "-"}))) +
                             Extensions(DeviceExtension("5") + ForeignExtension());
    const std::filesystem::path file = Description(version, body);
    // Checks the test's own document first, so that a later failure points at the reader and not
    // at a malformed sample.
    EXPECT_TRUE(ValidatesWithXmllint(file));

    const auto reader = Open(file);
    if (version == 1) {
        EXPECT_NE(dynamic_cast<dvx::VorlixDeviceFilev1_t*>(reader.Get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<dvx::VorlixDeviceFilev2_t*>(reader.Get()), nullptr);
    }
    EXPECT_EQ(reader->GetPartNumber(), L"006-B0123-00");
    EXPECT_EQ(reader->GetSoftwareVersion(), 320);
    EXPECT_EQ(reader->GetDescription(), L"Roamer 300");
    // The number is above 2147483647, so it would turn negative in a signed 32-bit type.
    EXPECT_EQ(reader->GetUnitId(), 3405691582u);
    // Runs of spaces shrink to one and those at the ends go: "  Trail   unit " becomes "Trail
    // unit". In the path below, %20 is decoded to a space.
    EXPECT_EQ(reader->GetDisplayName().Get(), L"Trail unit");
    EXPECT_EQ(reader->GetAppPath().Get(), L"/Apps/Roamly Nav/roamly.bin");
    EXPECT_NE(reader->GetDocument(), nullptr);
    // The data type is written GPSData in the file and asked for as gpsdata, so its name is
    // matched without regard to case.
    EXPECT_EQ(reader->GetFileIdentifiers(L"gpsdata", dvx::DirectionFromUnit), std::vector<std::wstring>{Wide(GpxNs)});
    // The folder comes back as written, with both slashes. Only the path-building methods bring
    // folders into shape.
    EXPECT_EQ(reader->GetDataTypeFolder(L"GPSData").Get(), L"/GPX/");
}

TEST_P(VorlixDeviceFile, AnApplicationPathOnlyFromAValidExtensionOfTheModel) {
    const int version = GetParam();
    // An application path extension without its content, which its schema rejects.
    const std::string broken = "<AppPathExtension xmlns=\"" + AppPathNs + "\"/>";
    // Read again without the extension schemas: the rest of the file counts.
    const auto withoutPath = Reader(version, Model(Extensions(broken)) + Id("17"));
    EXPECT_FALSE(withoutPath->GetAppPath().IsSet());
    EXPECT_EQ(withoutPath->GetUnitId(), 17u);

    // The extension itself is valid but hangs on the device instead of the model, and there it
    // does not count.
    const auto onTheDevice = Reader(version, Model() + Id() + Extensions(AppPath("/Apps/roamly.bin")));
    EXPECT_FALSE(onTheDevice->GetAppPath().IsSet());

    const auto none = Reader(version, Model(Extensions(ForeignExtension())) + Id());
    EXPECT_FALSE(none->GetAppPath().IsSet());
}

TEST_P(VorlixDeviceFile, ABrokenDeviceExtensionIsCheckedByVersion2Only) {
    const int version = GetParam();
    // Version 1 reads device extensions unchecked; version 2 checks them and
    // falls back to the read without extension schemas.
    const std::filesystem::path file =
        Description(version, Model(Extensions(AppPath("/Apps/roamly.bin"))) + Id("17") +
                                 Extensions(DeviceExtension("many")));
    const auto reader = Open(file);
    EXPECT_EQ(reader->GetUnitId(), 17u);
    if (version == 1) {
        EXPECT_EQ(reader->GetAppPath().Get(), L"/Apps/roamly.bin");
        // Built directly, without the factory, the version 1 reader gives the same answer, so the
        // result does not hang on the factory's fallback.
        EXPECT_EQ(dvx::VorlixDeviceFilev1_t(file.wstring()).GetAppPath().Get(), L"/Apps/roamly.bin");
    } else {
        EXPECT_FALSE(reader->GetAppPath().IsSet());
        // The application path in this file is sound, yet it is lost: the fallback read has no
        // extension schemas, and without them no application path is granted. The empty schema map
        // brings about the same state directly.
        EXPECT_FALSE(dvx::VorlixDeviceFilev2_t(file.wstring(), xml::SchemaMap_t()).GetAppPath().IsSet());
    }
}

TEST_P(VorlixDeviceFile, DisplayNameFallsBackToDescriptionAndUnitId) {
    const int version = GetParam();
    // Without a DisplayName element the name is put together from the description and the unit ID.
    // 4294967295 is the largest unsigned 32-bit value and must be printed without a sign.
    EXPECT_EQ(Reader(version, Model() + Id("4294967295"))->GetDisplayName().Get(), L"Roamer 300 (Unit ID 4294967295)");
    // An element that is present but empty is an answer of its own and does not trigger the
    // fallback.
    EXPECT_EQ(Reader(version, Model() + Id() + "<DisplayName></DisplayName>")->GetDisplayName().Get(), L"");
}

// The file starts without a DisplayName, so renaming has to insert the element at the place the
// schema demands, and not merely change a text.
TEST_P(VorlixDeviceFile, RenamingRewritesTheFileAndKeepsItsExtensions) {
    const int version = GetParam();
    const std::string body = Model(Extensions(AppPath("/Apps/roamly.bin"))) + Id() +
                             MassStorage(DataType("GPSData", File({GpxNs, "/GPX/", "-"}))) +
                             Extensions(DeviceExtension("5") + ForeignExtension());
    const std::filesystem::path file = Description(version, body);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const auto reader = Open(file);
    // The characters <, > and & have a meaning in XML, so they must be escaped on writing and come
    // back unchanged on reading.
    reader->SetDisplayName(L"Kayak <front> & back");
    // The reader that did the renaming goes on giving its old answer. Whoever wants the new name
    // must open the file again, as is done further down.
    EXPECT_EQ(reader->GetDisplayName().Get(), L"Roamer 300 (Unit ID 3405691582)");

    // Written beside the old file and renamed over it: a new file, nothing left behind.
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number. Equal numbers would mean that the file had been overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(file.parent_path()), std::filesystem::directory_iterator()),
        1);

    const std::string text = ReadFile(file);
    // If the name were missing, find would return npos, the largest value, and this comparison
    // would hold; the next one would then fail. The two belong together.
    EXPECT_LT(text.find("</Id>"), text.find("<DisplayName>")) << text;
    EXPECT_LT(text.find("</DisplayName>"), text.find("<MassStorageMode>")) << text;
    // The known device extension, the foreign one and the model's application path must all
    // survive the rewriting, including the content the reader has no use for.
    EXPECT_NE(text.find("<Ifix>5</Ifix>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Bay>north</Bay>"), std::string::npos) << text;
    EXPECT_NE(text.find("roamly.bin"), std::string::npos) << text;
    EXPECT_TRUE(ValidatesWithXmllint(file)) << text;

    const auto renamed = Open(file);
    EXPECT_EQ(renamed->GetDisplayName().Get(), L"Kayak <front> & back");
    EXPECT_EQ(renamed->GetAppPath().Get(), L"/Apps/roamly.bin");
    EXPECT_EQ(renamed->GetUnitId(), 3405691582u);
}

TEST_P(VorlixDeviceFile, AFailedRenameLeavesTheFileAsItWas) {
    const std::filesystem::path file = Description(GetParam(), Model() + Id() + Extensions(ForeignExtension()));
    const std::string before = ReadFile(file);
    const auto reader = Open(file);
    // U+0001 may not occur in XML 1.0, not even escaped, so the name cannot be written. The escape
    // ends before the n, which is no hexadecimal digit.
    EXPECT_THROW(reader->SetDisplayName(L"bad\x01name"), xml::Exception_t);
    // The failure must touch neither the old file nor the folder: same bytes, and a single entry,
    // so no half-written neighbour is left.
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(file.parent_path()), std::filesystem::directory_iterator()),
        1);
}

TEST_P(VorlixDeviceFile, TheFactoryReadsTheFileOnce) {
    const std::filesystem::path file = Description(GetParam(), Model() + Id());
    // Non-blocking, so that the reading loop below ends once the queue is empty instead of waiting
    // for another event.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is set after the description has been written, so that the opening done by the
    // write is not counted.
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);

    const auto reader = Open(file);
    // An answer is asked for before the events are counted, so a reader that opened the file only
    // on demand would be caught as well.
    EXPECT_EQ(reader->GetUnitId(), 3405691582u);

    int opened = 0;
    // The buffer is read through inotify_event pointers, hence the alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opened += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            // Events vary in length: a fixed header followed by len bytes of name. Stepping by the
            // header alone would lose the place as soon as a name follows.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, 1);
}

// One description lists the part number 006-B0200-00 twice and gives one entry a version too large
// for its type; the bare one at the end has no mass storage section at all.
TEST_P(VorlixDeviceFile, UpdateVersionsAndTheProductInventory) {
    const int version = GetParam();
    const auto reader =
        Reader(version,
               Model() + Id() +
                   MassStorage("", Update("006-B0200-00", 6, 50, "<Description>Maps</Description>") +
                                       Update("006-B0300-00", 700, 0) +
                                       Update("006-B0200-00", 9, 9, "<Path>/Second</Path><FileName>x.bin</FileName>")));
    // Major times 100 plus minor: 6 and 50 make 650. The first entry with the part number wins;
    // the later one would give 909.
    EXPECT_EQ(reader->GetUpdateVersion(L"006-B0200-00"), 650);
    // 700 times 100 is 70000, and 70000 - 65536 = 4464.
    EXPECT_EQ(reader->GetUpdateVersion(L"006-B0300-00"), 4464);  // 70000 in 16 bits
    EXPECT_EQ(reader->GetUpdateVersion(L"006-B0123-00"), 0);     // the model's own plays no part
    // The first entry names neither path nor file, so the caller's defaults fill in, and the
    // folder is rooted. The path of the second entry with the same part number is not borrowed.
    EXPECT_EQ(reader->GetUpdateFilePath(L"006-B0200-00", L"Updates", L"default.bin"), L"/Updates/default.bin");
    // A part number that is not listed gives an empty path, although defaults were passed.
    EXPECT_EQ(reader->GetUpdateFilePath(L"006-B0999-00", L"Updates", L"default.bin"), L"");
    // Here the search goes by file name, ignoring case, and so it reaches the later entry that the
    // part number lookups pass over.
    EXPECT_EQ(reader->GetUpdateFolder(L"X.BIN").Get(), L"/Second");
    EXPECT_EQ(reader->GetUpdatePartNumber(L"/second", L"x.bin").Get(), L"006-B0200-00");
    EXPECT_FALSE(reader->GetUpdatePartNumber(L"/Second", L"y.bin").IsSet());

    const auto items = reader->GetProductInventory().GetItems();
    // The inventory keeps one item per entry, the repeated part number included.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (ioa::ProductInventory_t::Item_t{0, 650, {}, L"006-B0200-00", L"006-B0200-00", L"Maps"}));
    EXPECT_EQ(items[1].version, 4464);
    EXPECT_EQ(items[2].text3, L"");

    const auto bare = Reader(version, Model() + Id());
    // Without a mass storage section the model's own software version answers for its own part
    // number, and other part numbers get 0.
    EXPECT_EQ(bare->GetUpdateVersion(L"006-B0123-00"), 320);
    EXPECT_EQ(bare->GetUpdateVersion(L"006-B0200-00"), 0);
    EXPECT_EQ(bare->GetUpdateFilePath(L"006-B0200-00", L"Updates", L"default.bin"), L"/Updates/default.bin");
}

// Without a mass storage section, questions about files are a caller's mistake and assert, while
// the lookups that return an optional come back unset.
TEST_P(VorlixDeviceFile, WithoutMassStorageMode) {
    const int version = GetParam();
    const auto reader = Reader(version, Model() + Id());
    // Type 26 is granted here by version 1 alone. With a mass storage section both versions grant
    // it, as the data type tests show.
    const dvx::DataTypes_t expected = version == 1 ? dvx::DataTypes_t{9, 23, 26} : dvx::DataTypes_t{9, 23};
    EXPECT_EQ(reader->GetDataTypes({{L"GPSData", {}}}), expected);
    EXPECT_THROW(reader->GetFilePaths(L"GPSData", L"", L"GPX", L"x", 0), glo::Assert_t);
    Transfer_t transfer(ScratchFolder());
    EXPECT_THROW(reader->FindFiles(L"GPSData", L"", L"GPX", L"x", 0, transfer), glo::Assert_t);
    EXPECT_THROW(reader->GetProductInventory(), glo::Assert_t);
    EXPECT_THROW(reader->GetFileIdentifiers(L"GPSData", 0), glo::Assert_t);
    EXPECT_THROW(reader->GetFirstFilePaths(L"GPSData", {L"IMG"}, L"", L"x", 0), glo::Assert_t);
    // With no identifiers there is nothing to look up, so the result is empty and the assertion is
    // not reached.
    EXPECT_THAT(reader->GetFirstFilePaths(L"GPSData", {}, L"", L"x", 0), IsEmpty());
    EXPECT_FALSE(reader->GetUpdateFolder(L"x.bin").IsSet());
    EXPECT_FALSE(reader->GetUpdatePartNumber(L"/", L"x.bin").IsSet());
    EXPECT_FALSE(reader->GetDataTypeFolder(L"GPSData").IsSet());
}

// A "-" as folder leaves the caller's default folder in force and a "-" as base name the caller's
// name. The third form mixes backslashes, a doubled slash and a "." step; all of them are levelled
// out, and the missing root is added.
TEST_P(VorlixDeviceFile, FolderRules) {
    const int version = GetParam();
    const auto reader = Reader(
        version, Model() + Id() +
                     MassStorage(DataType("GPSData", File({"", "/Vorlix/GPX/", "-"}) + File({"", "-", "Current"}) +
                                                         File({"", "Vorlix\\Old//./GPX", "-"}))));
    const std::vector<std::wstring> paths = reader->GetFilePaths(L"GPSData", L"", L"Default", L"name", 0);
    if (version == 1) {
        // Version 1 keeps the "/" at the ends of the path.
        EXPECT_THAT(paths,
                    ElementsAre(L"//Vorlix/GPX//name.gpx", L"/Default/Current.gpx", L"/Vorlix/Old/GPX/name.gpx"));
    } else {
        EXPECT_THAT(paths, ElementsAre(L"/Vorlix/GPX/name.gpx", L"/Default/Current.gpx", L"/Vorlix/Old/GPX/name.gpx"));
    }
    // A drive in the default folder is not rooted again.
    EXPECT_THAT(reader->GetFilePaths(L"GPSData", L"", L"E:/Default", L"name", 0),
                ::testing::Contains(std::wstring(L"E:/Default/Current.gpx")));

    const std::filesystem::path unit = ScratchFolder() / "unit";
    std::filesystem::create_directories(unit / "Vorlix" / "GPX");
    Transfer_t transfer(unit);
    // The first form finds no file and falls back to the default name, as the list is still empty.
    // The second names its file itself. The third has no file to show and adds nothing, since
    // paths are already there.
    EXPECT_THAT(reader->FindFiles(L"GPSData", L"", L"Default", L"name", 0, transfer),
                ElementsAre(L"/Vorlix/GPX/name.gpx", L"/Default/Current.gpx"));
}

TEST_P(VorlixDeviceFile, FindFilesListsWhatLiesOnTheUnit) {
    const int version = GetParam();
    const auto reader =
        Reader(version, Model() + Id() +
                            MassStorage(DataType("GPSData", File({"", "/GPX/", "-"}) + File({"", "/Empty", "-"})) +
                                        DataType("CustomPOI", File({"", "/POI", "-", "gpi"}))));
    const std::filesystem::path unit = ScratchFolder() / "unit";
    WriteFile(unit / "GPX" / "a.gpx", "");
    WriteFile(unit / "GPX" / "B.GPX", "");
    WriteFile(unit / "GPX" / "notes.txt", "");
    // A folder whose name ends like a wanted file, to show that only files are listed.
    std::filesystem::create_directories(unit / "GPX" / "folder.gpx");
    std::filesystem::create_directories(unit / "Empty");
    std::filesystem::create_directories(unit / "POI");
    Transfer_t transfer(unit);

    std::vector<std::wstring> found = reader->FindFiles(L"GPSData", L"", L"", L"Current", 0, transfer);
    // A directory is listed in no fixed order, so the result is sorted before it is compared.
    // B.GPX shows that the extension is matched without regard to case.
    std::sort(found.begin(), found.end());
    // The empty folder adds nothing once an earlier form found files.
    EXPECT_THAT(found, ElementsAre(L"/GPX/B.GPX", L"/GPX/a.gpx"));
    // This folder exists but is empty, and no other form has found anything, so the default name
    // is returned with the form's own extension.
    EXPECT_THAT(reader->FindFiles(L"CustomPOI", L"", L"", L"Current", 0, transfer), ElementsAre(L"/POI/Current.gpi"));
}

// The types granted depend on two things: what the description lists and which formats the caller
// supports. The same reader is asked with full and with empty formats to tell the two apart.
TEST_P(VorlixDeviceFile, DataTypesOfTheDescription) {
    const int version = GetParam();
    const std::string files =
        DataType("gpsDATA", File({"", "/GPX", "-", "gpx", "InputToUnit"}) +
                                File({"http://www.topografix.com/gpx/1/1", "/GPX", "-", "gpx", "OutputFromUnit"})) +
        DataType("UserDataSync", File({"", "/Sync", "-", "adm", "InputOutput"})) +
        DataType("CustomPOI", File({"GPI0.0", "/POI", "-", "gpi", "InputToUnit"})) +
        DataType("SupplementalMaps", File({"IMG-Format2", "/Map", "-", "img", "InputToUnit"}) +
                                         File({"", "/Map", "-", "img", "OutputFromUnit"})) +
        DataType("PreProgrammedMaps", File({"IMG", "/Maps", "-", "img", "OutputFromUnit"})) +
        DataType("AudibleBooks", File({"", "/Books", "-", "aa", "InputToUnit"})) +
        DataType("ASR", File({"", "/Speech", "-", "asr", "InputToUnit"}));
    const auto reader = Reader(
        version, Model() + Id() + MassStorage(files, Update("006-B0123-00", 3, 20) + Update("006-B0777-00", 1, 0)));
    const dvx::SupportedFormats_t formats = {{L"GPSData", {Wide(GpxNs)}},
                                             {L"UserDataSync", {}},
                                             {L"CustomPOI", {L"GPI0.0"}},
                                             {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
                                             {L"PreProgrammedMaps", {L"IMG"}}};
    // GPSData to the unit has a form without identifier; from the unit only one
    // whose identifier differs in case. Supplemental maps in format 2 only.
    const dvx::DataTypes_t first = version == 1 ? dvx::DataTypes_t{1, 2, 3, 4, 5, 9, 23, 24, 26, 27, 43}
                                                : dvx::DataTypes_t{1, 2, 3, 4, 5, 9, 23, 24, 26, 27, 33, 43, 44};
    EXPECT_EQ(reader->GetDataTypes(formats), first);

    // The set is refilled on every call; another reader's answer does not change it.
    const dvx::DataTypes_t& held = reader->GetDataTypes({});
    // What remains without supported formats. 33 and 44 come from version 2 only, and from the
    // contents of this description: the map-only one at the end does not grant them.
    const dvx::DataTypes_t none =
        version == 1 ? dvx::DataTypes_t{9, 23, 26, 27} : dvx::DataTypes_t{9, 23, 26, 27, 33, 44};
    EXPECT_EQ(held, none);
    Reader(version, Model() + Id())->GetDataTypes({});
    EXPECT_EQ(held, none);

    const auto img =
        Reader(version, Model() + Id() + MassStorage(DataType("SupplementalMaps", File({"IMG", "/Map", "-", "img"}))));
    // A plain IMG form grants type 0, which the description above, offering the maps to the unit
    // in format 2 only, did not. Both versions agree here.
    EXPECT_EQ(img->GetDataTypes({{L"SupplementalMaps", {L"IMG"}}}), (dvx::DataTypes_t{0, 1, 5, 9, 23, 26, 27}));
}

// Covers the choice among identifiers and directions, and the folder reported for a data type.
TEST_P(VorlixDeviceFile, FirstFilePathsAndDataTypeFolders) {
    const int version = GetParam();
    const auto reader =
        Reader(version,
               Model() + Id() +
                   MassStorage(DataType("SupplementalMaps", File({"IMG", "/Map/", "gmapsupp", "img", "InputToUnit"}) +
                                                                File({"IMG", "/Other", "-", "img", "OutputFromUnit"})) +
                               DataType("CustomPOI",
                                        File({"GPI0.0", "-", "-", "gpi"}) + File({"GPI0.0", "/POI", "-", "gpi"}))));
    const std::wstring mapFolder = version == 1 ? L"//Map/" : L"/Map";
    // The identifiers are tried in the caller's order. The first two match nothing; the third
    // matches IMG despite its case and yields the form that goes to the unit, not the one in
    // /Other.
    EXPECT_THAT(reader->GetFirstFilePaths(L"SupplementalMaps", {L"IMG-Format2", L"IMG-Format1", L"img"}, L"", L"x", 0),
                ElementsAre(mapFolder + L"/gmapsupp.img"));
    EXPECT_THAT(reader->GetFirstFilePaths(L"SupplementalMaps", {L"IMG-Format2"}, L"", L"x", 0), IsEmpty());
    EXPECT_THAT(reader->GetFileIdentifiers(L"SupplementalMaps", 1), ElementsAre(L"IMG"));
    // 5 is no direction, and it gives an empty list instead of an error.
    EXPECT_THAT(reader->GetFileIdentifiers(L"SupplementalMaps", 5), IsEmpty());
    EXPECT_EQ(reader->GetDataTypeFolder(L"supplementalmaps").Get(), L"/Map/");
    // Only the first file form of a data type tells its folder.
    EXPECT_FALSE(reader->GetDataTypeFolder(L"CustomPOI").IsSet());
}

// The parameter becomes the end of the test's name, v1 or v2, so a failure tells the version at
// once.
INSTANTIATE_TEST_SUITE_P(BothVersions, VorlixDeviceFile, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

TEST(VorlixDeviceFileFactory, RefusesWhatIsNoDescription) {
    const std::filesystem::path folder = ScratchFolder();
    // Turns the outcome into a string: the message of the refusal, or "opened" if there was none.
    // Exceptions of other types pass through and fail the test.
    const auto failure = [](const std::filesystem::path& file) {
        try {
            Open(file);
        } catch (const dvx::InvalidVorlixDeviceFile_t& e) {
            return Narrow(e.GetMessage());
        }
        return std::string("opened");
    };
    // Cut after 80 characters, the document is not well formed, which gives a fatal error. Calling
    // rfind with position 0 tests for the prefix only.
    EXPECT_EQ(
        failure(WriteFile(folder / "broken.xml", Document(2, Model() + Id()).substr(0, 80))).rfind("Fatal Error: ", 0),
        0u);
    // Well formed, but Id stands before Model. That breaks the schema's order and gives a plain
    // error, not a fatal one.
    EXPECT_EQ(failure(WriteFile(folder / "invalid.xml", Document(2, Id() + Model()))).rfind("Error: ", 0), 0u);
    EXPECT_EQ(
        failure(WriteFile(folder / "other.xml", "<?xml version=\"1.0\"?><Other xmlns=\"urn:x\"/>")).rfind("Error: ", 0),
        0u);
    EXPECT_NE(failure(folder / "missing.xml"), "opened");
    // A valid description past the size any unit writes is refused unread.
    std::string large = Document(2, Model() + Id());
    // Pads the text to one byte over the limit. Line breaks after the root element are legal XML,
    // so the size is the sole reason for the refusal.
    large.append(dvx::VorlixDeviceFileFactory_t::MaxDescriptionFileSize + 1 - large.size(), '\n');
    EXPECT_EQ(failure(WriteFile(folder / "large.xml", large)), "The description file is larger than 8388608 bytes");
    // A root of an extension vocabulary is no description either.
    EXPECT_EQ(failure(WriteFile(folder / "extension.xml", "<?xml version=\"1.0\"?>" + AppPath("/Apps/x.bin")))
                  .rfind("Error: ", 0),
              0u);
}

TEST(VorlixDeviceFileReaders, ReadFilesOfTheirOwnVersion) {
    const std::filesystem::path file =
        WriteFile(ScratchFolder() / "VorlixDevice.xml",
                  Document(2, Model(Extensions("<AppPathExtension xmlns=\"" + AppPathNs + "\"/>")) + Id("5") +
                                  Extensions(DeviceExtension("8"))));
    // With an empty schema map the reader accepts the faulty application path extension, but takes
    // no path from it.
    const dvx::VorlixDeviceFilev2_t reader(file.wstring(), xml::SchemaMap_t());
    EXPECT_EQ(reader.GetUnitId(), 5u);
    EXPECT_FALSE(reader.GetAppPath().IsSet());
    // A version 2 file is no version 1 file.
    EXPECT_THROW(dvx::VorlixDeviceFilev1_t{file.wstring()}, glo::CommunicationsError_t);
}

// Paths of a description that would lead off the unit.
struct Escape_t {
    // Serves as the name of the test case, so it must be unique and hold letters and digits only.
    const char* name;
    std::string body;
};

// Lets GoogleTest print the case's name in its messages; without it the raw bytes of the structure
// would appear.
std::ostream& operator<<(std::ostream& out, const Escape_t& e) { return out << e.name; }

class EscapingDescription : public ::testing::TestWithParam<Escape_t> {};

TEST_P(EscapingDescription, IsRefused) {
    const std::filesystem::path file = Description(2, GetParam().body);
    EXPECT_THROW(Open(file), dvx::InvalidVorlixDeviceFile_t);
    // The reader refuses the file itself, even with no extension schemas, so building it without
    // the factory does not get round the check.
    EXPECT_THROW(dvx::VorlixDeviceFilev2_t(file.wstring(), xml::SchemaMap_t()), dvx::InvalidVorlixDeviceFile_t);
}

std::string WithFile(const FileForm_t& form) { return Model() + Id() + MassStorage(DataType("GPSData", File(form))); }
std::string WithUpdate(const std::string& rest) {
    return Model() + Id() + MassStorage("", Update("006-B0123-00", 1, 0, rest));
}

// Several paths climb further than they descend: /GPX/../../home goes one step down and two up.
// The others vary the spelling, with %2E for a dot, backslashes, a drive, a scheme or a second
// root, or place the steps in a base name, extension or update entry instead of the folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, EscapingDescription,
    ::testing::Values(Escape_t{"parentStep", WithFile({"", "/GPX/../../home", "-"})},
                      Escape_t{"parentAtTheStart", WithFile({"", "..", "-"})},
                      Escape_t{"escapedParentStep", WithFile({"", "/GPX/%2E%2E/%2e%2E/etc", "-"})},
                      Escape_t{"backslashParentStep", WithFile({"", "GPX\\..\\..\\etc", "-"})},
                      Escape_t{"drive", WithFile({"", "C:/Windows", "-"})},
                      Escape_t{"fileScheme", WithFile({"", "file:///etc", "-"})},
                      Escape_t{"secondRoot", WithFile({"", "//server/share", "-"})},
                      Escape_t{"escapedNul", WithFile({"", "/GPX%00/x", "-"})},
                      Escape_t{"baseNameWithSteps", WithFile({"", "/GPX", "../../../.profile"})},
                      Escape_t{"baseNameParent", WithFile({"", "/GPX", ".."})},
                      Escape_t{"extensionWithSeparator", WithFile({"", "/GPX", "-", "gpx/../../x"})},
                      Escape_t{"updatePath", WithUpdate("<Path>/Updates/../../..</Path>")},
                      Escape_t{"updateFileName", WithUpdate("<FileName>../outside.bin</FileName>")},
                      Escape_t{"updateFileNameDrive", WithUpdate("<FileName>D:autorun.inf</FileName>")},
                      Escape_t{"applicationPath", Model(Extensions(AppPath("/Apps/../../../usr/bin/sh"))) + Id()}),
    [](const ::testing::TestParamInfo<Escape_t>& info) { return std::string(info.param.name); });

TEST(VorlixDeviceFilePaths, StayOnTheUnitAndNothingIsRun) {
    // A program on the unit that would leave a mark if anything ran it.
    const std::filesystem::path unit = ScratchFolder();
    const std::filesystem::path mark = unit / "ran";
    const std::filesystem::path program =
        WriteFile(unit / "Apps" / "run.sh", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    // The right to execute is added so that a launch could succeed; otherwise a missing mark would
    // prove nothing.
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const std::filesystem::path file = WriteFile(
        unit / "Vorlix" / "VorlixDevice.xml",
        Document(2, Model(Extensions(AppPath("/Apps/run.sh"))) + Id() +
                        MassStorage(
                            DataType("GPSData", File({"", "/My%20Files/./GPX//", "-"}) + File({"", "Apps", "-", "sh"})),
                            Update("006-B0123-00", 1, 0, "<Path>Updates\\Unit</Path><FileName>unit.bin</FileName>"))));
    const auto reader = Open(file);
    EXPECT_EQ(reader->GetAppPath().Get(), L"/Apps/run.sh");
    // %20 is decoded, and the "." step and the doubled slash vanish: /My%20Files/./GPX// becomes
    // /My Files/GPX. The second folder, Apps, gets its root.
    EXPECT_THAT(reader->GetFilePaths(L"GPSData", L"", L"", L"x", 0),
                ElementsAre(L"/My Files/GPX/x.gpx", L"/Apps/x.sh"));
    // The entry's own path and file name are used, with the backslash turned round, so the empty
    // defaults play no part.
    EXPECT_EQ(reader->GetUpdateFilePath(L"006-B0123-00", L"", L""), L"/Updates/Unit/unit.bin");
    Transfer_t transfer(unit);
    // The first folder is not on the unit, so the default name stands in for it. The second form
    // looks for the extension sh and finds the program itself, which is listed and not started.
    EXPECT_THAT(reader->FindFiles(L"GPSData", L"", L"", L"x", 0, transfer),
                ElementsAre(L"/My Files/GPX/x.gpx", L"/Apps/run.sh"));
    // Called for their side effects alone: granting data types and renaming are further occasions
    // at which the program could have been started.
    reader->GetDataTypes({{L"GPSData", {}}});
    reader->SetDisplayName(L"renamed");
    EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
