#pragma once
// Faults (invalid memory access, division by zero ...) in the error-report log.
//
// A fault ends the process inside a signal handler (win::StructuredException_t),
// where building and writing the XML log is not safe: the fault may have struck
// inside the allocator or while a lock was held. So the handler only writes a
// short text record into a file opened beforehand, "PendingFault-<pid>.txt",
// and the next start of a program turns such records into log entries (the
// fault's message, sub-id, program address, place, stack trace with the
// module of each frame, and time), before it starts FaultCourier in mode 1,
// which then takes them along. The fault is also written to stderr as before.
//
// The records lie where a logout or a restart does not clear them, beside
// the reports FaultCourier files: "Pending/" in
// $XDG_DATA_HOME/vorlix/FaultCourier/<product>/ (default ~/.local/share), a
// folder of the user's alone (0700, the files 0600). Each process holds its
// own record locked while it lives, so that another instance neither logs
// nor removes it. When that folder cannot take the record (a read-only data
// folder, a "Pending/" another user owns after a run as root), the record
// goes to a private folder of the user's in the temporary folder,
// "<product>-faults-<user id>/", which a logout leaves but a restart may
// empty; the start-up tells the user so (GetFaultRecordPlace), and the next
// start logs the records of both folders.
//
// The record is written in two steps, so that a report cut short still tells
// the fault: the fault itself (signal, code, address, message) as soon as it
// is known, then its place and stack. A record that holds nothing - its
// process was killed outright, or the fault's report was ended before it
// wrote a byte (a full disk takes no byte) - is told as an unexpected end.
//
// Start-up, in this order:
//
//   err::InstallFaultRecorder();   // first: also installs the fault handlers
//   ...the language library, the instance check, the registry key...
//   err::LogPendingFaults();
//   if (err::IsFaultCourierSupported()) { ...LaunchFaultCourier(1, product name)... }

#include <cstddef>
#include <cstdint>
#include <string>

namespace err {

// Installs the fault handlers (win::StructuredException_t::InstallTranslator),
// the hook that records a fault and a terminate handler that tells an
// exception escaping to std::terminate as itself (its type, message and, for
// a glo::Exception_t, its source place) before the abort that records it;
// opens this process's record file, which is removed again at a normal exit
// while it is empty. Once per process; a record file that cannot be opened
// leaves faults to stderr alone. A records' folder that cannot take the record
// file sends it to the other folder; neither: faults go to stderr alone.
// Throws nothing of the folders.
void InstallFaultRecorder();

// Where this process records its faults, as InstallFaultRecorder found it.
struct FaultRecordPlace_t {
    std::wstring folder;        // the records' own folder (ending in "/")
    std::uint32_t failure = 0;  // why it could not take the record (a system error code); 0: it did
    std::wstring elsewhere;     // the folder that took it instead; empty when it is the own one, or none could
};
// Before InstallFaultRecorder: an empty folder and no failure.
FaultRecordPlace_t GetFaultRecordPlace();

// Appends the records of processes that have ended, in both folders, to the
// log, oldest first
// (so that the last entry is the latest fault), and removes each record once
// it is logged. A record whose process still runs is left alone; a log that
// stays busy leaves the rest for the next time. A record that cannot be read
// is logged with its text as the message, never dropped; an empty one as an
// unexpected end. Answers the number of records logged; throws nothing.
std::size_t LogPendingFaults();

}  // namespace err
