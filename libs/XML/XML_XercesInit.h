#pragma once
// Makes sure the Xerces library is initialised: every object of the XML layer
// that needs Xerces holds one of these first.

namespace xml {

class XercesInit_t {
public:
    // The first construction in the process initialises Xerces (locale
    // "en_US") and registers its termination at exit; a failed start is
    // xml::Exception_t and is tried again by the next construction.
    XercesInit_t();
};

}  // namespace xml
