#pragma once
// The plain write path (private to DSK, for tests and benchmarks).
//
// Normally a partial block is changed in place in the cache, copies between
// files go in large chunks, and a write of the root directory that needs no
// new block is put off until the directory is read, the partition is flushed
// or the image closes (the root directory is rewritten whole on every change,
// which would otherwise cost a whole-directory write per file created and
// closed). The plain path copies each partial block through a work buffer,
// copies in chunks of 2,048 bytes and writes the root directory at once. Both
// leave the same bytes on the medium; the plain path is kept to show that.

namespace dsk::impl {

void SetPlainWrites(bool plain);
bool UsePlainWrites();

// The chunk of the copies between files.
unsigned CopyChunkSize();

}  // namespace dsk::impl
