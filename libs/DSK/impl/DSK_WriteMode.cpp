/*
 * Keeps one process-wide switch, off at start and atomic so that threads may set and read it,
 * which also picks the copy chunk.
 */
#include "impl/DSK_WriteMode.h"

#include <atomic>

namespace dsk::impl {

namespace {

std::atomic<bool> plainWrites{false};

}  // namespace

void SetPlainWrites(bool plain) { plainWrites = plain; }

bool UsePlainWrites() { return plainWrites; }

unsigned CopyChunkSize() { return plainWrites ? 2048u : 256u * 1024u; }

}  // namespace dsk::impl
