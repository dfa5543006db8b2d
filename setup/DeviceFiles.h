#pragma once
// The device description file ("VorlixDevice.xml") that a unit keeps in
// "Vorlix/" on its own removable drive, or that the maker's PC program keeps
// under $XDG_DATA_HOME/VORLIX/Devices/Roamly PC/; a few of its elements read
// by plain text search; the record beside a map image that caches its part
// number, description and version. Nothing here throws and nothing keeps
// state between calls: every failure is false with empty outputs.

#include <cstdint>
#include <string>

class CDeviceFiles {
public:
    CDeviceFiles() = delete;

    static int CountDeviceFilesOnDrives();
    // Root of the first removable drive holding the file + "Vorlix/".
    static bool FindDeviceFolderOnDrives(std::wstring& folder);
    static bool GetDeviceDriveRoot(std::wstring& root);
    static bool GetDeviceFilePathOnDrive(std::wstring& path);
    // Only when the file there can be read.
    static bool GetDeviceFilePathInAppData(std::wstring& path);
    static bool ReadDeviceFileOnDrive(std::wstring& text);
    static bool ReadDeviceFileInAppData(std::wstring& text);
    static bool IsDeviceFileOnDrive();
    static bool IsDeviceFileInAppData();
    // "Id" of the drive's file as a signed number.
    static bool GetDeviceIdOnDrive(std::int32_t& id);
    // "Id" of the user folder's file as an unsigned number; 0xFFFFFFFF fails
    // (id 0).
    static bool GetDeviceIdInAppData(std::uint32_t& id);
    static bool HasAsrDataType();
    // The first "<UpdateFile>" whose key element matches (case ignored); a key
    // that is empty or holds "None" finds nothing.
    static bool FindUpdateFileName(const std::wstring& partNumber, const std::wstring& deviceText,
                                   std::wstring& fileName);
    static bool FindUpdatePartNumber(const std::wstring& deviceText, const std::wstring& fileName,
                                     std::wstring& partNumber);

    // Part number, description and version (x 100) of a map image, from the
    // image itself (and then stored in its record) or from its record.
    static bool GetImageInfo(const std::wstring& imagePath, std::wstring& partNumber, std::wstring& description,
                             int& version);
    static bool WriteImageRecord(const std::wstring& imagePath, const std::wstring& partNumber,
                                 const std::wstring& description, int version);
    static bool ReadImageRecord(const std::wstring& imagePath, std::wstring& partNumber, std::wstring& description,
                                int& version);
    static bool DeleteImageRecord(const std::wstring& imagePath);
    // The record's name: the last four characters (".xyz") become ".REC";
    // false for a path without a three-letter extension.
    static bool ImageRecordPath(const std::wstring& imagePath, std::wstring& recordPath);
    // Deletes the ".sum" file of the other image when both part numbers
    // agree in their first five characters and the other image is older.
    static bool RemoveSumOfOlderImage(const std::wstring& imagePath, const std::wstring& otherImagePath,
                                      std::wstring& partNumber, std::wstring& description, int& version);
    static bool RemoveSumOfOlderImage(const std::wstring& imagePath, const std::wstring& otherImagePath);

    // The user folder's device file path, whether or not it is there.
    static std::wstring AppDataDeviceFilePath();
    // The first removable drive's "Vorlix/<name>" that exists, as a path.
    static bool FindFileOnDrives(const std::wstring& name, std::wstring& path);

    // Fields of the record in memory, terminator included. The path's field
    // holds a whole path of this system (mount points are long), the others
    // keep their 20 and 200 bytes.
    static constexpr std::size_t RecordPathField = 4096;
    static constexpr std::size_t RecordPartField = 20;
    static constexpr std::size_t RecordDescriptionField = 200;
};
