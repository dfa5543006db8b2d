#pragma once
// A map disk image of the maker: loads an image file, answers what it holds
// (part number, description, version, dates, space, files), edits it (adds
// files from disk or other images, removes, renames and flags files, changes
// the header fields) and saves it. A save always writes a new file of its own
// beside the image, flushes it and renames it over the image (through a link
// to the image, keeping its mode and owner; a read-only image or one with hard
// links is refused), so a failed save leaves the image as it was, and two
// saves at once each leave a whole image. Every image the object reads from
// (the one it loaded, those it added files from) stays open from its first
// read until the next load or save, and every copy out of it reads that open
// file: a save by another object in the meantime, which puts a new file in
// the image's place, changes nothing of what this one writes. Every failure
// is an IMG_Exception.

#include "IMG_ImageDescriptor.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IMG_FileIO;
class IMG_ImageFile;

// The window that follows a save: 1025 with lParam (files - 1) << 16 (the
// range), 1026 (a reset) and 1027 with wParam 1 for each file copied.
class IMG_ProgressWindow {
public:
    virtual ~IMG_ProgressWindow() = default;
    virtual void SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

struct IMG_FileInfo {
    bool hidden = false;
    bool userFlag = false;
    std::uint32_t size = 0;
    std::string fullName;
    std::vector<std::uint16_t> blocks;
};

class IMG_PlotabDiskImage {
public:
    static constexpr std::size_t CacheLimit = 100;
    static constexpr std::size_t CacheEviction = 20;

    IMG_PlotabDiskImage();
    explicit IMG_PlotabDiskImage(const char* path);
    IMG_PlotabDiskImage(const char* path, int unused);
    IMG_PlotabDiskImage(const IMG_PlotabDiskImage&) = delete;
    IMG_PlotabDiskImage& operator=(const IMG_PlotabDiskImage&) = delete;

    virtual ~IMG_PlotabDiskImage();
    virtual void AddFile(const char* path);
    virtual void AddFiles(const std::vector<std::string>& paths);
    virtual void AddImage(const char* path);
    virtual void AddImages(const std::vector<std::string>& paths);
    virtual void Save(bool scramble, IMG_ProgressWindow* progress);
    virtual void NewImage(const char* path, bool sparse);
    virtual void RemoveFile(const char* name);
    virtual void RemoveFiles(const std::vector<std::string>& names);
    virtual void ExtractFile(const char* name, const char* target);
    virtual int GetBlockSize() const;
    virtual int GetFileNames(std::vector<std::string>& names) const;
    virtual void GetDate(int& month, int& day, int& year) const;
    virtual int GetUsedBytes() const;
    virtual int GetFileInfos(std::vector<IMG_FileInfo>& infos, bool withBlocks) const;
    virtual std::string GetImagePath() const;
    virtual int GetCreationTime() const;
    virtual double GetFormatVersion() const;
    virtual int GetFirstDataEntry() const;
    virtual int GetSizeIndex() const;
    virtual std::string GetPartNumber() const;
    virtual void GetSecondDate(int& month, int& day, int& year) const;
    virtual double GetVersion() const;
    virtual std::string GetDescription() const;
    virtual void GetSpace(std::uint64_t& total, std::uint64_t& used, std::uint64_t& free) const;
    virtual bool HasFileType(const char* type) const;
    virtual bool IsDsdImage() const;
    virtual bool IsScrambled() const;
    virtual bool IsSparse() const;
    virtual bool GetHeaderFlag() const;
    virtual void SetSizeModeShrink();
    virtual void SetAutoSize(bool on);
    virtual void RenameFiles(const char* name, const char* newName);
    virtual void SetDsdImage(bool dsd);
    virtual void SetDate(int month, int day, int year);
    virtual void SetFileFlag(const char* name, bool on);
    virtual void LoadImage(const char* path);
    virtual bool Load(const char* path, int unused1, int unused2);
    virtual void SetSizeIndex(int index);
    virtual void SetPartNumber(const char* text);
    virtual void SetSecondDate(int month, int day, int year);
    virtual void SetSparse(bool sparse);
    virtual void SetHeaderFlag(bool on);
    virtual void SetVersion(double version);
    virtual void SetDescription(const char* text);
    virtual void Reserved(int value);
    virtual void UpdateChecksum();
    virtual void SaveAs(bool sparse, bool scramble, const char* path, IMG_ProgressWindow* progress);

    // A visible file by its 8.3 name; null when absent or not saved yet.
    std::unique_ptr<IMG_ImageFile> OpenFile(const char* name, bool inMemory);
    // Bytes of one block through the cache (a miss reads the whole block).
    void ReadBlockPart(std::uint16_t block, std::uint32_t offset, std::uint8_t* destination, std::size_t count);

    bool IsLayoutDirty() const { return m_layoutDirty; }
    std::size_t CachedBlocks() const { return m_cacheOrder.size(); }
    const IMG_ImageDescriptor& Descriptor() const { return *m_descriptor; }

private:
    void Rebuild();
    void Place(const IMG_FileList& kept, const IMG_FileList& added, bool changed);
    bool FitsInPlace(const IMG_FileList& kept, const IMG_FileList& added) const;
    void WriteImage(IMG_ProgressWindow* progress);
    void WriteImageBeside(IMG_ProgressWindow* progress);
    std::shared_ptr<IMG_FileDescriptor> FindVisible(const std::string& fullName) const;
    // Opens an image as the source of a file access from the file held open
    // since this object first read it (holding it from now on when it was
    // not read before).
    void OpenImage(IMG_FileIO& io, const std::string& path, std::uint32_t blockSize, bool scrambled);
    void ReleaseImages();

    bool m_newImage = false;
    bool m_scramble = false;
    bool m_layoutDirty = false;
    bool m_sparse = false;
    std::unique_ptr<IMG_ImageDescriptor> m_descriptor;
    int m_sizeMode = IMG_ImageDescriptor::SmallestFit;
    int m_sizeClass = IMG_ImageDescriptor::CurrentClass;
    std::unique_ptr<IMG_FileIO> m_io;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_cache;
    std::deque<std::uint16_t> m_cacheOrder;
    std::map<std::string, int> m_images;  // path: the image read from it, held open
};
