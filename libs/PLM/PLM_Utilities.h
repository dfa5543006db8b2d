#pragma once
// HotSync users, their folders and card slots, and the install queue of the
// next HotSync, through the Palm desktop libraries. Operations marked
// "caller" need a plm::Libraries_t held by the caller; the others build their
// own. Library failures are plm::Error_t with the library's result code.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace plm {

// Name -> id; a later user of the same name wins; users whose id or name
// cannot be read are left out. Never throws. Caller.
std::map<std::wstring, std::uint32_t> GetUsers();
std::uint32_t GetUserId(const std::wstring& userName);
std::wstring GetHotSyncRootFolder();
// The root folder followed directly by the user's subfolder.
std::wstring GetUserFolder(std::uint32_t userId);
// Slot name -> reference, without emulator and pseudo slots. Caller.
std::map<std::wstring, std::uint32_t> GetUserSlots(const std::wstring& userName);
// The last slot of exactly that name; plm::Exception_t when there is none.
// Caller.
std::uint32_t GetSlotByName(std::uint32_t userId, const std::wstring& slotName);
// Queues a file for main memory / for the card in a slot at the next
// HotSync; a file of that name already waiting is replaced. Caller.
void QueueInstall(const std::wstring& userName, const std::wstring& path);
void QueueSlotInstall(std::uint32_t userId, std::uint32_t slotRef, const std::wstring& path);
// True when the conduit manager knows a conduit of that creator code; never
// throws. Caller.
bool IsConduitInstalled(const std::string& creator);

// Narrow text across the library boundary, in the user's ANSI code page.
std::string ToLibraryText(const std::wstring& text);
// A path for the libraries to open: the system's own bytes of it.
std::string ToLibraryPath(const std::wstring& path);
std::wstring FromLibraryText(const std::string& text);

namespace impl {

// Calls a library function that fills a buffer of bufferSize bytes and reads
// the zero-terminated text from it; a result that fails succeeded() or a
// text without its zero inside the buffer raises plm::Error_t.
std::wstring ReadText(const std::function<std::int32_t(char*, std::int32_t*)>& call, std::int32_t bufferSize,
                      const std::function<bool(std::int32_t)>& succeeded, const char* file, unsigned line);

}  // namespace impl

}  // namespace plm
