#pragma once
// Managing simulated devices in the device folder: what the devsim tool and
// the tests use to plug programmers in, look at their cards and remove them.

#include "DEVSIM_Entry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

// Writes the entry and a blank card file (every byte erased). An existing
// device of that name is replaced only when asked; otherwise glo::Exception_t.
void CreateProgrammer(const std::string& name, const ProgrammerEntry_t& entry, bool replace);

// Removes the entry, its card file and its trace; false when there was no entry.
bool RemoveDevice(const std::string& name);

// The names of the device folder's entries, sorted.
std::vector<std::string> ListDevices();

// The entry of a device; glo::Exception_t when there is none.
ProgrammerEntry_t GetProgrammer(const std::string& name);
void SetProgrammer(const std::string& name, const ProgrammerEntry_t& entry);

// Copies a card's contents to a file: the data bytes (NAND spare bytes left
// out), or with raw the bytes as the card holds them. length limits the copy.
void DumpCard(const std::string& name, const std::filesystem::path& file, bool raw,
              std::optional<std::uint64_t> length);

// Puts a file's bytes onto the card as they are (no flash rules), at a data
// address (or a raw card offset with raw): a card prepared at the factory.
void LoadCard(const std::string& name, const std::filesystem::path& file, std::uint64_t offset, bool raw);

}  // namespace devsim
