#pragma once
// Managing simulated GPS units in the device folder: what the gpssim tool and
// the tests use to plug units in, give them files, change them and remove
// them. Failures raise glo::Exception_t with a message for people.

#include "GPSSIM_Entry.h"
#include "GPSSIM_Records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gpssim {

// Writes the entry and an empty files folder. An existing device of that name
// is replaced only when asked.
void CreateUnit(const std::string& name, const UnitEntry_t& entry, bool replace);
// Removes the entry, its files folder, its trace and what it kept of regions
// and aviation databases; false when there was no unit.
bool RemoveUnit(const std::string& name);
// The names of the GPS units in the device folder, sorted.
std::vector<std::string> ListUnits();
UnitEntry_t GetUnit(const std::string& name);
void SetUnit(const std::string& name, const UnitEntry_t& entry);
// Copies a file into the unit's files under the unit's file name.
void PutFile(const std::string& name, const std::filesystem::path& source, const std::string& unitFileName);

// The user records the unit holds for a kind (GPSSIM_Records.h), as a test
// sets them up or reads what a program sent.
void PutRecords(const std::string& name, std::uint16_t command, const Records_t& records);
std::optional<Records_t> GetRecords(const std::string& name, std::uint16_t command);

}  // namespace gpssim
