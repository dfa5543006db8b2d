#pragma once
// Faults (invalid memory access, division by zero ...) in the error-report log.
//
// A fault ends the process inside a signal handler (win::StructuredException_t),
// where building and writing the XML log is not safe: the fault may have struck
// inside the allocator or while a lock was held. So the handler only writes a
// short text record into a file opened beforehand, "PendingFault-<pid>.txt" in
// the log's folder, and the next start of a program turns such records into
// log entries (the fault's message, sub-id, program address, stack trace and
// time), before it starts FaultCourier in mode 1, which then takes them along.
// The fault is also written to stderr as before.
//
// Start-up, in this order:
//
//   err::InstallFaultRecorder();   // also installs the fault handlers
//   ...set the registry key...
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
// leaves faults to stderr alone. Failures of the log folder (the handlers are
// installed all the same): win::FileError_t.
void InstallFaultRecorder();

// Appends the records of processes that have ended to the log, and removes
// each record once it is logged. A record whose process still runs is left
// alone; a log that stays busy leaves the rest for the next time. A record
// that cannot be read is logged with its text as the message, never dropped.
// Answers the number of records logged; throws nothing.
std::size_t LogPendingFaults();

}  // namespace err
