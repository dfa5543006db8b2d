#pragma once
// Failures of the image transfers that are about the image, not the link.

#include "GLO_Exception.h"

namespace bio {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);
};

// The bitmap does not fit the unit's image (size, depth or compression).
class ImageMismatch_t : public Exception_t {
public:
    ImageMismatch_t(const char* file, unsigned line);
};

// The bitmap's colour table has the wrong size.
class InvalidBitmap_t : public Exception_t {
public:
    InvalidBitmap_t(const char* file, unsigned line);
};

// The unit describes an image in an orientation the program does not know.
class UnsupportedImage_t : public Exception_t {
public:
    UnsupportedImage_t(const char* file, unsigned line);
};

}  // namespace bio
