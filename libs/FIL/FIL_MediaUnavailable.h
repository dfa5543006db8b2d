#pragma once
// A medium that cannot reach its file because the user refused to insert the
// disk that holds it. It travels unchanged through the map reader, so that a
// refused disk ends the whole job instead of reading as a damaged map.

#include "GLO_Exception.h"

#include <string>

namespace fil {

class MediaUnavailable_t : public glo::Exception_t {
public:
    // The message is "Drive: " followed by the drive (E: for drive E).
    MediaUnavailable_t(const char* file, unsigned line, const std::wstring& drive);
    // A medium that is missing without a drive to name: the message as given.
    struct MessageOnly_t {};
    MediaUnavailable_t(const char* file, unsigned line, MessageOnly_t, const std::wstring& message);
};

}  // namespace fil
