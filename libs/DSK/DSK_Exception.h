#pragma once
// The disk image container's own failures. Each carries the source file and
// line that raised it and no message text: callers show their own messages.

#include "GLO_Exception.h"

namespace dsk {

// A malformed image: a bad signature, boot record, partition table or
// directory, or a block list that does not fit its partition.
class BadStream_t : public glo::Exception_t {
public:
    BadStream_t(const char* file, unsigned line);
};

// No room: no free block, not enough free sectors, or a count above 16 bits.
class DiskFull_t : public glo::Exception_t {
public:
    DiskFull_t(const char* file, unsigned line);
};

// A set of files that no image can hold (more than 4 GiB).
class ExceededMaxDiskSize_t : public glo::Exception_t {
public:
    ExceededMaxDiskSize_t(const char* file, unsigned line);
};

// The root directory cannot grow: the block after its last one is taken.
class RootDirFull_t : public glo::Exception_t {
public:
    RootDirFull_t(const char* file, unsigned line);
};

}  // namespace dsk
