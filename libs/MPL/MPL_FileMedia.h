#pragma once
// The medium of a disk image in an ordinary file. Every operation asks the
// cancel functor and ends the whole job with glo::Terminate_t once the user
// has cancelled (the size query excepted). A read-only medium whose file
// cannot be reached on a removable or CD-ROM drive asks for the disk through
// its resolver and tries again; otherwise the failure is win::FileNotFound_t
// with the path. A read-only medium is opened without waiting, and anything
// but a regular file under its name is fil::FileError_t.
//
// Sharing is the file layer's advisory locking: a read-write medium holds its
// file exclusively (another holder: win::Error_t), a read-only one shares it
// with other readers.

#include "DSK_Media.h"
#include "DSK_MediaPrompter.h"
#include "DSK_MediaResolver.h"
#include "GLO_AutoPtr.h"
#include "THR_CancelRequested.h"

#include <cstdint>
#include <string>

namespace mpl {

class FileMedia_t : public dsk::Media_t {
public:
    // Each form opens the file before it returns. Read-write opens an existing
    // file unchanged and creates a missing one empty (never through a symbolic
    // link); a failure is win::Error_t. The owning pointers are taken over and
    // left empty; the cancel functor must be set (glo::Assert_t).
    FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                glo::AutoPtr_t<thr::CancelRequested_t>&& cancel);
    FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter, glo::AutoPtr_t<thr::CancelRequested_t>&& cancel);
    // Keeps a clone of the cancel functor.
    FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                const thr::CancelRequested_t& cancel);
    ~FileMedia_t() override;

    // glo::OutOfRange_t for a file of 4 GiB or more.
    std::uint32_t GetSize() override;
    // A write that comes up short is continued; one that makes no progress is
    // win::Error_t. glo::Assert_t on a read-only medium (nothing is written).
    void Write(const void* data, std::uint32_t count) override;
    std::uint32_t Read(void* data, std::uint32_t count) override;
    void Seek(std::uint32_t position) override;
    std::wstring GetName() const override { return m_path; }
    bool IsReadOnly() const override { return m_readOnly; }

    // Later prompts show this text.
    void SetPromptText(const std::wstring& promptText);
    dsk::MediaResolver_t& GetResolver() { return m_resolver; }

private:
    void Open();
    void CheckCancel() const;
    // Closes the descriptor (when open) and stops when a cancel is asked for.
    void CloseIfCancelled(int fd) const;
    [[noreturn]] void GiveUp() const;
    // Closes and refuses (fil::FileError_t) a descriptor of no regular file.
    void RefuseAllButRegular(int fd) const;

    std::wstring m_path;
    int m_fd = -1;
    glo::AutoPtr_t<thr::CancelRequested_t> m_cancel;
    dsk::MediaResolver_t m_resolver;
    bool m_readOnly;
    std::uint32_t m_transferCount = 0;
    std::uint64_t m_position = 0;
    // The size of a file held alone, as this medium has made it.
    std::uint64_t m_knownSize = 0;
};

}  // namespace mpl
