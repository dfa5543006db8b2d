/*
 * Constructors of the image failures: each hands the file and line of the throw up to
 * glo::Exception_t, with an empty text.
 */
#include "BIO_Exception.h"

#include <string>

namespace bio {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

ImageMismatch_t::ImageMismatch_t(const char* file, unsigned line) : Exception_t(file, line) {}

InvalidBitmap_t::InvalidBitmap_t(const char* file, unsigned line) : Exception_t(file, line) {}

UnsupportedImage_t::UnsupportedImage_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace bio
