/*
 * Decides where handheld files are read from: the installed instance if there is one, else a
 * built-in one that reads through File_t.
 */
#include "PPD_RemoteFiles.h"

#include "PPD_File.h"

#include <atomic>

namespace ppd {

namespace {

std::atomic<RemoteFiles_t*> installed{nullptr};

// The handheld's own files through the remote API's file calls.
class RapiFiles_t : public RemoteFiles_t {
public:
    std::unique_ptr<RemoteFileIntf_t> OpenExisting(const std::wstring& path) override {
        class Reader_t : public RemoteFileIntf_t {
        public:
            // A failed Open throws out of the constructor, so no reader exists without an open
            // file.
            explicit Reader_t(const std::wstring& path) {
                // The qualifier is needed: inside RapiFiles_t the plain name finds the member
                // function, not the creation value.
                m_file.Open(path, GenericRead, ppd::OpenExisting, FileAttributeNormal, FileShareRead);
            }
            std::uint32_t Read(void* buffer, std::uint32_t count) override { return m_file.Read(buffer, count); }
            void Close() override { m_file.Close(); }

        private:
            File_t m_file;
        };
        return std::make_unique<Reader_t>(path);
    }
};

}  // namespace

RemoteFiles_t& RemoteFiles_t::Instance() {
    RemoteFiles_t* const files = installed.load();
    if (files == nullptr) {
        static RapiFiles_t rapiFiles;
        return rapiFiles;
    }
    return *files;
}

void RemoteFiles_t::Install(RemoteFiles_t* files) { installed.store(files); }

}  // namespace ppd
