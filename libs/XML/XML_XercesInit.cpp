/*
 * Starts Xerces at most once per process, under a lock shared by all constructions, and leaves the
 * shutdown to the exit handlers.
 */
#include "XML_XercesInit.h"

#include "XML_Exception.h"
#include "impl/XML_Xerces.h"

#include <cstdlib>
#include <mutex>

namespace xml {

namespace {

void TerminateAtExit() {
    try {
        xercesc::XMLPlatformUtils::Terminate();
    } catch (...) {
        // The process is ending; nothing can be reported any more.
    }
}

}  // namespace

XercesInit_t::XercesInit_t() {
    static std::mutex s_lock;
    static bool s_initialised = false;
    const std::lock_guard<std::mutex> guard(s_lock);
    if (s_initialised) {
        return;
    }
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US");
    } catch (const xercesc::XMLException& exception) {
        ThrowXmlException(exception);
    }
    // Reached only after a successful start, so a failed one neither registers Terminate nor sets
    // the flag.
    std::atexit(&TerminateAtExit);
    s_initialised = true;
}

}  // namespace xml
