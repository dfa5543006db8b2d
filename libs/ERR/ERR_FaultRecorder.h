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
// nor removes it.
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

namespace err {

// Installs the fault handlers (win::StructuredException_t::InstallTranslator),
// the hook that records a fault and a terminate handler that tells an
// exception escaping to std::terminate as itself (its type, message and, for
// a glo::Exception_t, its source place) before the abort that records it;
// opens this process's record file, which is removed again at a normal exit
// while it is empty. Once per process; a record file that cannot be opened
// leaves faults to stderr alone. Failures of the record folder (the handlers
// are installed all the same): win::FileError_t.
void InstallFaultRecorder();

// Appends the records of processes that have ended to the log, oldest first
// (so that the last entry is the latest fault), and removes each record once
// it is logged. A record whose process still runs is left alone; a log that
// stays busy leaves the rest for the next time. A record that cannot be read
// is logged with its text as the message, never dropped; an empty one as an
// unexpected end. Answers the number of records logged; throws nothing.
std::size_t LogPendingFaults();

}  // namespace err
