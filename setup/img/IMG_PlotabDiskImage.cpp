// unity: alone (file-local names that another source of its target defines too)
#include "IMG_PlotabDiskImage.h"

#include "IMG_Exception.h"
#include "IMG_FileBuffer.h"
#include "IMG_FileIO.h"
#include "IMG_ImageFile.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

// The sizes are compared first, since strncasecmp by itself would accept a name that merely starts
// with the other.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Strips blanks at both ends, and no other white space; a text of blanks alone becomes empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Turns a null pointer into error 24 before it can reach a std::string, which must not be built
// from null.
const char* Required(const char* text) {
    if (!text) IMG_RAISE(24);
    return text;
}

constexpr unsigned MessageRange = 1025, MessageReset = 1026, MessageStep = 1027;

}  // namespace

IMG_PlotabDiskImage::IMG_PlotabDiskImage()
    : m_descriptor(std::make_unique<IMG_ImageDescriptor>()), m_io(std::make_unique<IMG_FileIO>()) {}

// The delegated constructor has finished by the time Load runs, so if Load raises, the destructor
// still runs and closes the held descriptors.
IMG_PlotabDiskImage::IMG_PlotabDiskImage(const char* path) : IMG_PlotabDiskImage() { Load(path, 0, 0); }

IMG_PlotabDiskImage::IMG_PlotabDiskImage(const char* path, int) : IMG_PlotabDiskImage(path) {}

IMG_PlotabDiskImage::~IMG_PlotabDiskImage() { ReleaseImages(); }

void IMG_PlotabDiskImage::OpenImage(IMG_FileIO& io, const std::string& path, std::uint32_t blockSize,
                                    bool scrambled) {
    // The first opening of an image leaves a descriptor in m_images, and later ones go through it.
    // They reach the same file even when another has since been put under that path, so block
    // numbers read earlier still match the data.
    const auto held = m_images.find(path);
    if (held != m_images.end()) {
        io.OpenSourceAt(held->second, path, blockSize, scrambled);
        return;
    }
    io.OpenSource(path.c_str(), blockSize, scrambled);
    m_images.emplace(path, io.DuplicateSource());
}

// Closes the held descriptors, after which a path is opened afresh. Files placed from other images
// but not yet saved rely on them, so this belongs where such files are dropped or already written.
void IMG_PlotabDiskImage::ReleaseImages() {
    for (const auto& [path, fd] : m_images) ::close(fd);
    m_images.clear();
}

// ------------------------------------------------------------------ loading

void IMG_PlotabDiskImage::LoadImage(const char* path) { Load(path, 0, 0); }

bool IMG_PlotabDiskImage::Load(const char* path, int, int) {
    Required(path);
    // Both the source and the held descriptors go first, or loading the same path again would read
    // the old file through m_images.
    m_io->CloseSource();
    ReleaseImages();
    // Block size and scrambling are not known yet; Read finds them out from the first sector.
    OpenImage(*m_io, path, 0, false);
    m_descriptor->SetPath(path);
    m_descriptor->Read(*m_io);
    // The cache is keyed by block number alone, so blocks of the previous image would pass for
    // those of the new one.
    m_cache.clear();
    m_cacheOrder.clear();
    m_layoutDirty = m_newImage = false;
    m_scramble = m_descriptor->IsScrambled();
    m_sparse = m_descriptor->IsSparse();
    return m_sparse;
}

void IMG_PlotabDiskImage::NewImage(const char* path, bool sparse) {
    m_descriptor->SetPath(Required(path));
    // No files: Layout builds just the header. The dirty mark makes the save write everything anew
    // instead of starting from a copy of a file at that path.
    m_descriptor->Layout({}, m_sizeMode, m_sizeClass);
    m_layoutDirty = true;
    m_sparse = sparse;
    m_newImage = true;
}

// ---------------------------------------------------------------- layout

void IMG_PlotabDiskImage::Rebuild() {
    m_descriptor->Rebuild(m_sizeMode, m_sizeClass);
    m_layoutDirty = true;
}

// The first visible file of that name, upper and lower case being equal, or null. The descriptor
// is the image's own, so changes to it stay.
std::shared_ptr<IMG_FileDescriptor> IMG_PlotabDiskImage::FindVisible(const std::string& fullName) const {
    for (const auto& file : m_descriptor->ListFiles(true))
        if (SameName(file->FullName(), fullName)) return file;
    return nullptr;
}

// Tells whether the added files can go into free blocks without moving any other. The count is
// cautious: with 1000 blocks, 10 for the header and 400 for the kept files, 590 are free, yet 200
// added blocks are refused because 400 + 200 exceeds 590.
bool IMG_PlotabDiskImage::FitsInPlace(const IMG_FileList& kept, const IMG_FileList& added) const {
    const IMG_BootRecord& record = m_descriptor->BootRecord();
    const std::uint64_t blockSize = record.BlockSize();
    const std::uint64_t headerSectors = record.HeaderSectors();
    std::uint64_t dataBlocks = 0, entries = 0;
    for (const auto& file : kept) {
        dataBlocks += CeilDiv(file->Size(), blockSize);
        entries += file->Entries().size();
    }
    for (const auto& file : added) {
        const std::uint64_t blocks = CeilDiv(file->Size(), blockSize);
        dataBlocks += blocks;
        entries += CeilDiv(blocks, IMG_FileDescriptor::BlocksPerEntry);
    }
    // The blocks of the files already there count against the free ones too.
    if (m_descriptor->AllocationTable().FreeCount() < dataBlocks) return false;
    // The directory's size, reckoned much as in SizeNeeded. With 2 header sectors, 10 entries and
    // blocks of 1024, groups is 6, extensions 0 and needed 11, the one more being the header
    // file's; that makes 13 sectors or 7 header blocks.
    const std::uint64_t groups = CeilDiv(headerSectors + entries, blockSize / 512);
    const std::uint64_t extensions = groups / 240;
    const std::uint64_t needed = extensions == 0 ? entries + 1 : entries + extensions + 2;
    const std::uint64_t headerBlocks = CeilDiv((headerSectors + needed) * 512, blockSize);
    return record.BlockCount() >= dataBlocks + headerBlocks && m_descriptor->EntryCapacity() >= needed;
}

// Either everything is laid out anew, kept files first, or the added files alone are given blocks.
// In the second case m_layoutDirty stays false, and the save copies the existing image and then
// writes the additions into it.
void IMG_PlotabDiskImage::Place(const IMG_FileList& kept, const IMG_FileList& added, bool changed) {
    if (m_layoutDirty || changed || !FitsInPlace(kept, added)) {
        IMG_FileList files = kept;
        files.insert(files.end(), added.begin(), added.end());
        m_descriptor->Layout(files, m_sizeMode, m_sizeClass);
        m_layoutDirty = true;
        return;
    }
    for (const auto& file : added) m_descriptor->AddInPlace(file);
}

// The null check has to come before the list is built, as its elements are strings.
void IMG_PlotabDiskImage::AddFile(const char* path) { AddFiles({Required(path)}); }

void IMG_PlotabDiskImage::AddFiles(const std::vector<std::string>& paths) {
    // Works on copies of the lists, so a file that cannot be read leaves the image as it was.
    IMG_FileList kept = m_descriptor->ListFiles(true), added;
    bool changed = false;
    for (const std::string& path : paths) {
        auto file = IMG_FileDescriptor::FromDiskFile(path);
        const auto before = kept.size();
        // A file on disk replaces the visible one of the same name. Its entries have to leave the
        // directory, which takes a new layout, hence changed. Two new files of the same name are
        // not sorted out here; the save stops at them with 38.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](const auto& k) { return SameName(k->FullName(), file->FullName()); }),
                   kept.end());
        changed = changed || kept.size() != before;
        added.push_back(std::move(file));
    }
    Place(kept, added, changed);
}

void IMG_PlotabDiskImage::AddImage(const char* path) { AddImages({Required(path)}); }

void IMG_PlotabDiskImage::AddImages(const std::vector<std::string>& paths) {
    IMG_FileList kept = m_descriptor->ListFiles(true), added;
    bool changed = false;
    for (const std::string& path : paths) {
        // A file access of its own, so that m_io stays on this image. OpenImage leaves a
        // descriptor behind, through which the data is fetched when the image is saved.
        IMG_FileIO io;
        OpenImage(io, path, 0, false);
        IMG_ImageDescriptor other;
        other.SetPath(path.c_str());
        other.Read(io);
        for (const auto& file : other.ListFiles(true)) {
            auto same = [&](const auto& k) { return SameName(k->FullName(), file->FullName()); };
            // The last image wins: if two of them hold the same name, the file of the later one
            // stays. Dropping an earlier addition does not set changed, since it has no place in
            // the layout yet.
            added.erase(std::remove_if(added.begin(), added.end(), same), added.end());
            const auto before = kept.size();
            kept.erase(std::remove_if(kept.begin(), kept.end(), same), kept.end());
            changed = changed || kept.size() != before;
            added.push_back(file);
        }
    }
    Place(kept, added, changed);
}

void IMG_PlotabDiskImage::RemoveFile(const char* name) { RemoveFiles({Required(name)}); }

void IMG_PlotabDiskImage::RemoveFiles(const std::vector<std::string>& names) {
    IMG_FileList kept = m_descriptor->ListFiles(true);
    const auto before = kept.size();
    for (const std::string& name : names) {
        const std::string fullName = IMG_FileDescriptor::MakeFullName(name.c_str());
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](const auto& k) { return SameName(k->FullName(), fullName); }),
                   kept.end());
    }
    // Names that are not found are passed over. If none was, the layout stays as it is and a save
    // can still work from a copy.
    if (kept.size() == before) return;
    m_descriptor->Layout(kept, m_sizeMode, m_sizeClass);
    m_layoutDirty = true;
}

// Compares the name without its type, so files of different types sharing a name are renamed
// together. The layout is not touched: the entries change in memory and are written with the
// directory at the next save.
void IMG_PlotabDiskImage::RenameFiles(const char* name, const char* newName) {
    const std::string wanted = Trimmed(Required(name));
    Required(newName);
    for (const auto& file : m_descriptor->ListFiles(true))
        if (SameName(Trimmed(file->Name()), wanted)) file->Rename(newName);
}

void IMG_PlotabDiskImage::SetFileFlag(const char* name, bool on) {
    const auto file = FindVisible(IMG_FileDescriptor::MakeFullName(Required(name)));
    if (file) file->SetUserFlag(on);
}

// The mode is kept for later layouts too. Rebuild runs at once, so files that do not fit are
// reported here with 23 and not at the save.
void IMG_PlotabDiskImage::SetSizeModeShrink() {
    m_sizeMode = IMG_ImageDescriptor::Shrink;
    Rebuild();
}

void IMG_PlotabDiskImage::SetAutoSize(bool on) {
    // On takes the first size class that holds the files; off goes back to m_sizeClass, which may
    // be too small and then raises 23.
    m_sizeMode = on ? IMG_ImageDescriptor::SmallestFit : IMG_ImageDescriptor::KeepClass;
    Rebuild();
}

// Fixes the size class, from 0 to ClassCount - 1; 37 outside of it, before anything is changed.
void IMG_PlotabDiskImage::SetSizeIndex(int index) {
    if (index < 0 || index >= IMG_BootRecord::ClassCount) IMG_RAISE(37);
    m_sizeMode = IMG_ImageDescriptor::KeepClass;
    m_sizeClass = index;
    Rebuild();
}

// ------------------------------------------------------------------- files

std::unique_ptr<IMG_ImageFile> IMG_PlotabDiskImage::OpenFile(const char* name, bool inMemory) {
    const auto file = FindVisible(IMG_FileDescriptor::MakeFullName(Required(name)));
    if (!file) return nullptr;
    // Until the save, the data of a newly placed file is still at its source, and the blocks it
    // was given in the new layout hold nothing of it.
    auto data = file->Source() ? file->Source() : file;
    // A file added from disk and not saved yet cannot be opened this way: null, as for an unknown
    // name.
    if (data->GetOrigin() != IMG_FileDescriptor::InImage) return nullptr;
    const bool flag = file->GetUserFlag();
    if (data->SourcePath() != m_descriptor->Path()) {
        // Still in the image it was added from: read it from there at once.
        IMG_FileIO io;
        OpenImage(io, data->SourcePath(), data->BlockSize(), data->IsScrambled());
        IMG_FileBuffer buffer(data->Size());
        io.ReadSubfile(*data, buffer);
        return std::make_unique<IMG_ImageFile>(
            std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), file->FullName(), flag);
    }
    if (inMemory) {
        IMG_FileBuffer buffer(data->Size());
        m_io->ReadSubfile(*data, buffer);
        return std::make_unique<IMG_ImageFile>(
            std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), file->FullName(), flag);
    }
    // Takes the blocks of data, not of file, because these are the ones to be found in the image
    // now open. The object keeps a pointer to this image and the block numbers as they are, so it
    // has to be opened again after a save that moves files.
    return std::make_unique<IMG_ImageFile>(*this, data->Blocks(), file->FullName(), data->Size(), flag);
}

void IMG_PlotabDiskImage::ReadBlockPart(std::uint16_t block, std::uint32_t offset, std::uint8_t* destination,
                                        std::size_t count) {
    const std::uint32_t blockSize = m_descriptor->BootRecord().BlockSize();
    if (block >= m_descriptor->BootRecord().BlockCount()) IMG_RAISE(29);
    if (offset >= blockSize) return;
    // A part reaches no further than its block; IMG_ImageFile::Read cuts longer requests into
    // blocks beforehand.
    count = std::min<std::size_t>(count, blockSize - offset);
    auto hit = m_cache.find(block);
    if (hit == m_cache.end()) {
        IMG_FileBuffer buffer(blockSize);
        // Read whole or not at all: a cut image raises 10 before anything enters the cache,
        // instead of leaving zeros there for later reads.
        m_io->ReadAt(buffer, static_cast<std::uint64_t>(block) * blockSize, true);
        hit = m_cache.emplace(block, std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + blockSize)).first;
        m_cacheOrder.push_back(block);
        // Copied before the eviction below, which can make the iterator invalid.
        std::memcpy(destination, hit->second.data() + offset, count);
        // The blocks read in first go first, however often they were used since. The queue holds
        // CacheLimit + 1 numbers at this point, so CacheEviction must not be larger than that.
        if (m_cacheOrder.size() > CacheLimit) {
            for (std::size_t i = 0; i < CacheEviction; ++i) {
                m_cache.erase(m_cacheOrder.front());
                m_cacheOrder.pop_front();
            }
        }
        return;
    }
    std::memcpy(destination, hit->second.data() + offset, count);
}

void IMG_PlotabDiskImage::ExtractFile(const char* name, const char* target) {
    Required(target);
    const auto file = FindVisible(IMG_FileDescriptor::MakeFullName(Required(name)));
    // An unknown name, or a file that does not lie in an image, ends the call before anything is
    // created at the target.
    if (!file) return;
    const auto data = file->Source() ? file->Source() : file;
    if (data->GetOrigin() != IMG_FileDescriptor::InImage) return;
    // The target appears whole or not at all, as a file beside it put in
    // its place.
    IMG_Replacement replacement(target);
    IMG_FileIO io;
    OpenImage(io, data->SourcePath(), data->BlockSize(), data->IsScrambled());
    io.AdoptDestination(replacement.TakeDescriptor());
    io.ExtractSubfile(*data);
    // Closing flushes the data and raises 13 if that fails, so it has to come before the rename.
    // On any failure up to here the replacement removes its file and an older target stays.
    io.CloseDestination();
    replacement.PutInPlace();
}

// ------------------------------------------------------------------ saving

void IMG_PlotabDiskImage::Save(bool scramble, IMG_ProgressWindow* progress) {
    m_scramble = scramble;
    // A save without a new layout copies the old blocks byte for byte. That cannot change the
    // scrambling, nor whether free blocks are present, so either change takes a rebuild.
    if (scramble != m_descriptor->IsScrambled() || m_sparse != m_descriptor->IsSparse()) Rebuild();
    WriteImage(progress);
}

void IMG_PlotabDiskImage::SaveAs(bool sparse, bool scramble, const char* path, IMG_ProgressWindow* progress) {
    const std::string previous = m_descriptor->Path();
    m_descriptor->SetPath(Required(path));
    m_sparse = sparse;
    m_scramble = scramble;
    try {
        // A new layout is needed even if nothing changed: without one, WriteImageBeside would
        // start from a copy of the file at the new path, which need not exist or be this image.
        if (!m_layoutDirty) Rebuild();
        WriteImage(progress);
    } catch (...) {
        // The image is still the one it was read from.
        m_descriptor->SetPath(previous.c_str());
        throw;
    }
}

void IMG_PlotabDiskImage::WriteImage(IMG_ProgressWindow* progress) {
    // A failed save leaves no part of the new file behind, and the image
    // reads on from the file it was read from.
    const std::string source = m_io->SourcePath();
    // Both values are taken before the save, which closes the source and opens others in turn.
    const bool scrambled = m_io->IsSourceScrambled();
    try {
        WriteImageBeside(progress);
    } catch (...) {
        try {
            // Closed here so that the next save does not find the failed one's file still open.
            // This may fail as well, for instance when the disk is full.
            m_io->CloseDestination();
        } catch (...) {
            // The save's own failure is the one to report.
        }
        if (!source.empty()) {
            try {
                // Goes through the held descriptor where there is one, and with the old
                // scrambling, so that later block reads are unscrambled as before.
                OpenImage(*m_io, source, 0, scrambled);
            } catch (...) {
            }
        }
        // Both inner handlers are done by now, so this passes on the failure of the save itself.
        throw;
    }
}

void IMG_PlotabDiskImage::WriteImageBeside(IMG_ProgressWindow* progress) {
    // The loop below reopens a source only if none is open or its path differs. One left open from
    // reading has no block size set and must not be taken over.
    m_io->CloseSource();
    // An image without a usable checksum gives no extra value to add to, so its data is all copied
    // and summed anew.
    if (!m_layoutDirty && m_descriptor->NeedsRebuild()) Rebuild();
    IMG_BootRecord& record = m_descriptor->BootRecord();
    // Stamped before SetChecksum, so that the checksum is taken over the record in its final
    // state.
    record.StampCreation();

    // Always a new file of its own beside the image, put in its place when
    // complete (IMG_Replacement: its mode, owner and names kept); a save in
    // place starts from a copy of the image as it is, which must still hold
    // every block that stays where it is.
    const std::string& path = m_descriptor->Path();
    IMG_Replacement replacement(path);
    m_io->AdoptDestination(replacement.TakeDescriptor());
    if (!m_layoutDirty) {
        std::uint64_t kept = 0;
        // Finds the end of the highest block that stays where it is; files with a source are
        // written later. With blocks of 4096 and 99 as the highest block, the copy must reach
        // 409600 bytes, or the image was cut and the save stops with 10.
        for (const auto& file : m_descriptor->ListFiles(false))
            if (!file->Source())
                for (std::uint16_t block : file->Blocks())
                    kept = std::max<std::uint64_t>(kept, (block + std::uint64_t{1}) * record.BlockSize());
        // Opened as not scrambled so that the bytes are copied as they stand. It is closed again
        // because the files below need a source with their own block size and scrambling.
        OpenImage(*m_io, path, 0, false);
        if (m_io->CopyWholeSource() < kept) IMG_RAISE(10);
        m_io->CloseSource();
    }
    m_io->SetDestinationLayout(record.BlockSize(), m_scramble);

    const IMG_FileList files = m_descriptor->ListFiles(false);
    if (progress) {
        // One step for each file but the header file, which is first in the list and has no source
        // to copy; 5 files give 4 * 65536.
        progress->SendMessage(MessageRange, 0, static_cast<std::intptr_t>(files.size() - 1) * 65536);
        progress->SendMessage(MessageReset, 0, 0);
    }
    std::uint32_t position = 0, leadingEntries = 0, sum = 0;
    bool positionFound = false;
    std::vector<std::string> seen;
    for (const auto& file : files) {
        // Looks for the entry of the first visible file that is not of type CBX. With 2 header
        // sectors and two such files before it, of 1 and 3 entries, the position is 6. Hidden
        // files do not count towards it.
        if (!positionFound && !file->IsHidden()) {
            if (file->Type() == "CBX") {
                leadingEntries += static_cast<std::uint32_t>(file->Entries().size());
            } else {
                position = record.HeaderSectors() + leadingEntries;
                positionFound = true;
            }
        }
        const auto& source = file->Source();
        // Files without a source are already in the new file through the copy made above.
        if (!source) continue;
        // Files that follow one another from the same source share one opening. Images go through
        // OpenImage and its held descriptors, files on disk are opened by their path.
        if (!m_io->IsSourceOpen() || m_io->SourcePath() != source->SourcePath()) {
            if (source->GetOrigin() == IMG_FileDescriptor::InImage)
                OpenImage(*m_io, source->SourcePath(), source->BlockSize(), source->IsScrambled());
            else
                m_io->OpenSource(source->SourcePath().c_str(), source->BlockSize(), source->IsScrambled());
        }
        // Two files copied under one name could not be told apart later, so the save stops; the
        // file in the making is removed and the old image stays.
        for (const std::string& name : seen)
            if (SameName(name, source->FullName())) IMG_RAISE(38);
        seen.push_back(source->FullName());
        sum += m_io->CopySubfile(*source, *file);
        if (progress) progress->SendMessage(MessageStep, 1, 0);
    }
    // No visible file other than CBX ones: the position is the one right after them.
    if (!positionFound) position = record.HeaderSectors() + leadingEntries;
    m_io->CloseSource();
    record.SetPositionValue(position);
    // After a new layout the extra value is 0 and sum covers all the data; in a save in place it
    // stands for what was there. An extra of 5000 and an added file whose bytes sum to 300 give
    // 5300. The position value has to be set before, the directory written after.
    m_descriptor->SetChecksum(m_descriptor->ExtraValue() + sum);
    m_io->WriteDirectory(*m_descriptor);
    // Writes out the free blocks as well. Otherwise the file could end before its last block, and
    // Read would take it for sparse.
    if (!m_sparse) m_io->WriteEmptyBlocks(m_descriptor->AllocationTable().FreeBlocks());
    // Flushed and closed before the rename, so an image whose data did not reach the disk does not
    // replace the old one.
    m_io->CloseDestination();
    replacement.PutInPlace();

    m_newImage = m_scramble = m_layoutDirty = false;
    // The held descriptor for this path still leads to the replaced file, so it has to go before
    // the path is opened again.
    ReleaseImages();
    OpenImage(*m_io, path, 0, false);
    // Reading the image back replaces the placed descriptors with ones that have no source, so the
    // next save does not copy these files again.
    m_descriptor->Read(*m_io);
    m_cache.clear();
    m_cacheOrder.clear();
}

// Takes the sum over the whole open source, without scrambling, and stores the result in the
// record in memory; the file is not written. 20 when no source is open.
void IMG_PlotabDiskImage::UpdateChecksum() {
    if (!m_io->IsSourceOpen()) IMG_RAISE(20);
    const std::uint32_t blockSize = m_descriptor->BootRecord().BlockSize();
    const std::uint64_t size = m_io->SourceSize();
    IMG_FileBuffer buffer(blockSize);
    std::uint32_t sum = 0;
    for (std::uint64_t position = 0; position < size; position += blockSize) {
        m_io->ReadAt(buffer, position);
        // The last part may be shorter: 2560 bytes in blocks of 1024 end with one of 512.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size - position));
        const std::uint8_t* data = buffer.Data();
        for (std::size_t i = 0; i < count; ++i) sum += data[i];
        // These bytes of the first block are left out of the sum. The test against count covers a
        // file that ends before them.
        if (position == 0)
            for (std::size_t i : {15, 35, 36, 37, 38, 39})
                if (i < count) sum -= data[i];
    }
    // SetChecksum adds the header's sum again, so it is taken off here. Both are unsigned and wrap
    // at 32 bits, which leaves the result right even after an overflow.
    m_descriptor->SetChecksum(sum - m_descriptor->HeaderSum());
}

// ---------------------------------------------------------------- queries

int IMG_PlotabDiskImage::GetBlockSize() const { return static_cast<int>(m_descriptor->BootRecord().BlockSize()); }

// Visible files in the order of the directory; earlier content of the list is dropped.
int IMG_PlotabDiskImage::GetFileNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& file : m_descriptor->ListFiles(true)) names.push_back(file->FullName());
    return static_cast<int>(names.size());
}

void IMG_PlotabDiskImage::GetDate(int& month, int& day, int& year) const {
    m_descriptor->BootRecord().GetDate(0, month, day, year);
}

void IMG_PlotabDiskImage::GetSecondDate(int& month, int& day, int& year) const {
    m_descriptor->BootRecord().GetDate(1, month, day, year);
}

// Whole blocks, the header's included. The result is an int; GetSpace gives the same figure in 64
// bits.
int IMG_PlotabDiskImage::GetUsedBytes() const {
    return static_cast<int>(m_descriptor->AllocationTable().UsedCount() * m_descriptor->BootRecord().BlockSize());
}

// Unlike GetFileNames this lists hidden files too, the header file first. The block lists are
// copied on request alone, as they can be long.
int IMG_PlotabDiskImage::GetFileInfos(std::vector<IMG_FileInfo>& infos, bool withBlocks) const {
    infos.clear();
    for (const auto& file : m_descriptor->ListFiles(false)) {
        IMG_FileInfo info;
        info.hidden = file->IsHidden();
        info.userFlag = file->GetUserFlag();
        info.size = file->Size();
        info.fullName = file->FullName();
        if (withBlocks) info.blocks = file->Blocks();
        infos.push_back(std::move(info));
    }
    return static_cast<int>(infos.size());
}

std::string IMG_PlotabDiskImage::GetImagePath() const { return m_descriptor->Path(); }
int IMG_PlotabDiskImage::GetCreationTime() const {
    return static_cast<int>(m_descriptor->BootRecord().CreationTimeValue());
}
double IMG_PlotabDiskImage::GetFormatVersion() const { return m_descriptor->BootRecord().FormatVersion(); }
// The position as read from the image or set by the last save: the header sectors plus the entries
// of the leading CBX files.
int IMG_PlotabDiskImage::GetFirstDataEntry() const {
    return static_cast<int>(m_descriptor->BootRecord().PositionValue());
}
int IMG_PlotabDiskImage::GetSizeIndex() const { return m_descriptor->BootRecord().SizeClass(); }
std::string IMG_PlotabDiskImage::GetPartNumber() const { return m_descriptor->BootRecord().PartNumber(); }
double IMG_PlotabDiskImage::GetVersion() const { return m_descriptor->BootRecord().Version(); }
std::string IMG_PlotabDiskImage::GetDescription() const { return m_descriptor->BootRecord().Description(); }

void IMG_PlotabDiskImage::GetSpace(std::uint64_t& total, std::uint64_t& used, std::uint64_t& free) const {
    // Kept in 64 bits so that the products below are too: 1000 blocks of 4096 bytes, 250 of them
    // used, give 4096000 and 1024000.
    const std::uint64_t blockSize = m_descriptor->BootRecord().BlockSize();
    const IMG_AllocationTable& table = m_descriptor->AllocationTable();
    total = table.BlockCount() * blockSize;
    used = table.UsedCount() * blockSize;
    free = table.FreeCount() * blockSize;
}

// Dots and outer blanks are dropped and case is ignored, so ".cbx " finds files of type CBX.
// Hidden files are not looked at.
bool IMG_PlotabDiskImage::HasFileType(const char* type) const {
    std::string wanted = Required(type);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), '.'), wanted.end());
    wanted = Trimmed(wanted);
    for (const auto& file : m_descriptor->ListFiles(true))
        if (SameName(Trimmed(file->Type()), wanted)) return true;
    return false;
}

bool IMG_PlotabDiskImage::IsDsdImage() const { return m_descriptor->BootRecord().IsDsd(); }
bool IMG_PlotabDiskImage::IsScrambled() const { return m_descriptor->IsScrambled(); }
// What the next save is to produce, which after SetSparse can differ from the image as read;
// IsScrambled above gives the state of the descriptor.
bool IMG_PlotabDiskImage::IsSparse() const { return m_sparse; }
bool IMG_PlotabDiskImage::GetHeaderFlag() const { return m_descriptor->BootRecord().HeaderFlag(); }

// ------------------------------------------------------------ header fields

void IMG_PlotabDiskImage::SetDsdImage(bool dsd) { m_descriptor->BootRecord().SetDsd(dsd); }
// Changes the record in memory, like the other setters here; the file and its checksum follow with
// the next save.
void IMG_PlotabDiskImage::SetDate(int month, int day, int year) {
    m_descriptor->BootRecord().SetDate(0, month, day, year);
}
void IMG_PlotabDiskImage::SetSecondDate(int month, int day, int year) {
    m_descriptor->BootRecord().SetDate(1, month, day, year);
}
void IMG_PlotabDiskImage::SetPartNumber(const char* text) { m_descriptor->BootRecord().SetPartNumber(text); }
// Takes effect at the next save: Save compares it with the image as read and rebuilds if the two
// differ.
void IMG_PlotabDiskImage::SetSparse(bool sparse) { m_sparse = sparse; }
void IMG_PlotabDiskImage::SetHeaderFlag(bool on) { m_descriptor->BootRecord().SetHeaderFlag(on); }
void IMG_PlotabDiskImage::SetVersion(double version) { m_descriptor->BootRecord().SetVersion(version); }
void IMG_PlotabDiskImage::SetDescription(const char* text) {
    m_descriptor->BootRecord().SetDescription(Required(text));
}
void IMG_PlotabDiskImage::Reserved(int) {}
