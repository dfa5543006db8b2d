#pragma once
// Setup's fault recorder. A fault (an invalid memory access, an abort ...)
// ends Setup inside the fault handler (win::StructuredException_t), where
// little is safe to do: the hook only writes a short text record into
// Setup's lock file, which the Setup that holds the lock has open
// (setuplock::FaultRecordFile). The next Setup that takes the lock finds the
// record there (setuplock::TakeFaultRecord) and tells it, once: the command
// line on its error output, the install browser in a message box, before
// either goes on (and cleans up what the ended one left). A lock file that
// holds a record stays when its holder ends, so that a fault of a Setup
// working under another one's lock (the browser's driver installer) is told
// too.
//
// The record is written in two steps, so that a report cut short still
// tells the fault: the fault itself (process, time, signal, message) as soon
// as it is known, then its place and stack.

#include <string>

namespace setupfault {

// Installs the fault handlers and the hook that records a fault; first
// thing at start, once per process.
void InstallRecorder();

// The sentence that tells a record ("The last Setup (process N) ended with
// a fault ..."); empty for no record. Any bytes give a sentence, a record
// that cannot be read included.
std::wstring RecordText(const std::string& bytes);
// The record's stack, a frame a line ("module+0xoffset"), for Setup's
// diagnostics; empty when the record holds none.
std::wstring RecordStack(const std::string& bytes);

}  // namespace setupfault
