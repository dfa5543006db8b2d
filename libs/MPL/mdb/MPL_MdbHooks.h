#pragma once
// The hooks through which the map reader reaches files, texts, languages and
// the maps of a map set. The reader only declares them: the maps library
// defines them for the programs (the object library mpl_hooks), the test
// support for tests, fuzzers and benchmarks (mpl_testhooks); every binary
// links exactly one set.
//
// Files and references passed by value are copies the hook releases. The
// hooks turn the program's exceptions into the reader's results, except
// glo::Assert_t, win::StructuredException_t and fil::MediaUnavailable_t, which
// pass through the reader to its caller.

#include "MDB_pub_lib_eplt.h"

#include <cstdint>

struct MDB_mdr_type;
struct MDB_object_type;
struct MDB_line_type;

namespace mpl {

// ------------------------------------------------------------------- files

bool MdbFileIsOpen(fil::FilePtr_t file);
// 1 when the holder is null or empty; else releases the file, empties the
// holder and answers 0.
int MdbFileClose(fil::FilePtr_t* file);
// Reads length bytes: at the offset when it is 0 or more, else at the current
// position. 0 read, 1 failed (no file, or fewer bytes than asked).
int MdbFileRead(fil::FilePtr_t file, std::int32_t offset, void* buffer, std::uint32_t length);
// Origin 0 from the start, 1 from the current position, 2 back from the end
// (size - offset). The new position, or -1 (no file, another origin, a
// negative offset from the start or the end, a position outside the file).
std::int32_t MdbFileSeek(fil::FilePtr_t file, std::int32_t offset, std::int32_t origin);
// The position; 0 without a file or on failure.
std::int32_t MdbFileTell(fil::FilePtr_t file);
// The file's read window at the current position: points *window at the
// byte at the position and answers how many bytes follow it in the window
// (that byte included); *index, when asked, receives the number of window
// bytes up to and including it. 0 with no file or at the end. The window
// holds any number of bytes and stays valid until the next operation on the
// file.
int MdbFilePeek(fil::FilePtr_t file, const std::uint8_t** window, std::uint32_t* index);

// Opens the named file of the reference's maps database into the empty
// holder: 0, or 1 (holder null or full, no such file, a failure).
int MdbOpenSubfile(MapImageRef_t image, fil::FilePtr_t* file, const char* name);
// Opens the reference's folder + name as a plain file into the empty holder.
int MdbOpenPlainFile(MapImageRef_t image, fil::FilePtr_t* file, const char* name);
// The reference's database keeps each map in a ".VMP" package. The name is
// not used.
bool MdbIsPackaged(const char* name, MapImageRef_t image);

// Opens map number map_number (from 1) of a map set into the set's open-map
// field, closing the one open before: 0 or a failure code.
int MdbOpenMap(MDB_mdr_type* map_set, std::uint32_t map_number, int unused);
// Closes and frees the set's open map, if any: 0.
int MdbCloseMap(MDB_mdr_type* map_set);

// ---------------------------------------------------------- language, text

// The map language code of the program's language.
std::uint8_t MdbGetLanguage();
// Bytes per character of the reader's narrow texts: 1.
int MdbCharSize();
// Bytes before the terminating zero.
std::uint32_t MdbTextLength(const char* text, std::uint32_t code_page);
// 1200: the code page that stands for the program's UTF-16 text.
std::uint32_t MdbProgramCodePage();
// Copies size bytes of the source, bounded by its terminating zero, fills
// the rest with zeros and, when size is above 1, zeroes the last byte.
void MdbCopyText(char* target, const char* source, std::uint32_t size);
// UTF-16 text in the buffer to narrow text of the code page, in place, at
// most size - 1 bytes and zeros after it.
bool MdbToNarrow(void* buffer, std::uint32_t size, std::uint32_t code_page);
// Narrow text of the code page in the buffer to UTF-16 (char16_t units), in
// place, at most size / 2 - 1 characters and zeros after them.
bool MdbToWide(void* buffer, std::uint32_t size, std::uint32_t code_page);
// Appends a blank and the compass letter of the road a label belongs to;
// answers whether it did.
// The item is the road label's polyline: its label and its road reference.
bool MdbAppendDirection(MDB_work_area_tag_type* work_area, const MDB_line_type* item, char* text,
                        std::uint32_t size, std::uint32_t unused);
// A letter or a digit in the code page's locale.
bool MdbIsAlphaNumeric(std::uint8_t character, std::uint32_t code_page);
// Renders an upper-case label in mixed case, in place.
void MdbToMixedCase(std::uint32_t code_page, char* text);

// ------------------------------------------------------------ label texts

// The prefix that replaces a highway shield code in a label; never null.
const char* MdbGetShieldPrefix(std::int8_t code, std::uint8_t plain);
// Writes the display name of an object type (kind 0 area, 2 line, 4 point)
// into the buffer and answers the text's code page. Only the family id of
// the work area's image reference is read.
std::uint16_t MdbGetTypeLabel(const MDB_work_area_tag_type* work_area, std::uint8_t kind, std::int32_t type,
                              std::int32_t subtype, char* buffer, std::uint32_t size);

}  // namespace mpl
