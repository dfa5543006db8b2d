/* The loaders of the simulated system's programs and libraries, and the
 * system-file updater.
 *
 * Program files are 32-bit little-endian ELF files whose dynamic segment
 * has the system's own layout: it is read whole into a 512-byte buffer,
 * and the values of its hash, string and symbol table entries are offsets
 * from the segment's start. Every offset, size and index read from a file
 * is checked against the file and the segment before it is used.
 *
 * A library that is not such a file (or not found) is a host library:
 * only names on the allow-list of the host-library folder beside the
 * program ("ombrel-host/allow.list") are loaded, from that folder. */
#ifndef FIL_ELF_H
#define FIL_ELF_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* A 32-bit little-endian field of a file's record. */
uint32_t fil_elf_le32(const uint8_t *p);

/* The layout read from a file. */
#define FIL_ELF_HDR_SIZE 52u
#define FIL_ELF_PHDR_SIZE 32u
#define FIL_ELF_SHDR_SIZE 40u
#define FIL_ELF_MAX_SECTIONS 18u
#define FIL_ELF_DYN_MAX 512u      /* the segment must be shorter */
#define FIL_ELF_DYN_ENTRIES 25u
#define FIL_ELF_NAME_MAX 128u     /* library names are shorter */

enum { FIL_ELF_PT_DYNAMIC = 2 };
enum { FIL_ELF_SHT_PROGBITS = 1 };
enum { FIL_ELF_SHF_WRITE = 0x1, FIL_ELF_SHF_ALLOC = 0x2, FIL_ELF_SHF_EXEC = 0x4 };
enum { FIL_ELF_DT_NULL = 0, FIL_ELF_DT_NEEDED = 1, FIL_ELF_DT_HASH = 4, FIL_ELF_DT_STRTAB = 5, FIL_ELF_DT_SYMTAB = 6 };

/* Where libraries named without a folder are looked for, in order. */
#define FIL_ELF_LIB_DIRS 2u
extern const char *const FIL_elf_lib_dirs[FIL_ELF_LIB_DIRS];

typedef struct FIL_elf_hdr_type {
    uint32_t phoff;
    uint32_t shoff;
    uint16_t phnum;
    uint16_t shnum;
    uint32_t size; /* of the file */
} FIL_elf_hdr_type;

typedef struct FIL_elf_phdr_type {
    uint32_t type;
    uint32_t offset;
    uint32_t vaddr;
    uint32_t filesz;
} FIL_elf_phdr_type;

/* A dynamic segment as read, with its tables (offsets inside it, or
 * none). */
#define FIL_ELF_NO_TABLE 0xFFFFFFFFu
typedef struct FIL_elf_dyn_type {
    uint8_t bytes[FIL_ELF_DYN_MAX];
    uint32_t len;
    uint32_t entries; /* before the end entry */
    uint32_t hash;
    uint32_t strtab;
    uint32_t symtab;
} FIL_elf_dyn_type;

/* ---- The file's records (FIL_elf_utl) ---- */

/* 0, ERR_GENERIC (short) or ERR_INVAL (not a 32-bit little-endian ELF
 * file of the current version). */
int32_t FIL_elf_read_hdr(int32_t fd, FIL_elf_hdr_type *hdr);
/* Program header i: 0, or the short read's negative result or
 * ERR_GENERIC. */
int32_t FIL_elf_read_phdr(int32_t fd, const FIL_elf_hdr_type *hdr, uint32_t i, FIL_elf_phdr_type *ph);
/* The first dynamic segment, read and walked: 0, ERR_NOENT (no header or
 * no segment), ERR_INVAL (damaged) or a read's error. */
int32_t FIL_elf_read_dyn(int32_t fd, FIL_elf_dyn_type *dyn);
/* The zero-terminated text at a string-table offset inside the segment,
 * or none. */
const char *FIL_elf_dyn_str(const FIL_elf_dyn_type *dyn, uint32_t offset);
/* The System V ELF hash. */
uint32_t FIL_elf_hash(const char *name);

/* ---- ELF programs and libraries (FIL_elf_lib) ---- */

/* Loads every needed library: 0 when all of them loaded, -1 when one did
 * not, ERR_NOENT, ERR_INVAL. */
int32_t FIL_elf_load_needed(int32_t fd);
/* The symbol's value, 0 when not found, or an error. */
int32_t FIL_elf_find_symbol(int32_t fd, const char *name);
/* Maps a library's sections; 0 or an error. Its code is not run. */
int32_t FIL_elf_load_lib(int32_t fd);
/* Maps a program's sections: the first program header's virtual address,
 * or an error. */
int32_t FIL_elf_load_sections(int32_t fd);
/* The same, and the descriptor becomes the current process's program
 * image, which FIL_vfs_dyn_linker links. */
int32_t FIL_elf_load_proc(int32_t fd);

/* ---- Libraries (FIL_dll, FIL_dll_ws) ---- */

/* The library file's descriptor (an ELF library), a host library handle,
 * 0 when neither loads, or an error for the name. */
int32_t FIL_dll_load(const char *name, uint32_t flags);

/* Host libraries: a handle (never 0, never an error value, never a
 * descriptor) or 0; and a symbol's host address or 0. */
int32_t FIL_dll_ws_load(const char *name);
uintptr_t FIL_dll_ws_get_proc(int32_t handle, const char *symbol);
/* Mark leaving the simulation for the host and coming back. */
void FIL_dll_ws_enter(void);
void FIL_dll_ws_leave(void);
/* The folder of allowed host libraries (ends in "/"); by default the
 * folder "ombrel-host/" beside the object that holds the kernel. */
const char *FIL_dll_ws_folder(void);

/* ---- System files (FIL_auto_loader) ---- */

typedef struct FIL_auto_entry_type {
    const char *src;
    const char *dst;
    uint8_t crc;
} FIL_auto_entry_type;

#define FIL_AUTO_ENTRIES 68u
/* The 68 pairs and the end entry after them. */
extern const FIL_auto_entry_type FIL_auto_list[FIL_AUTO_ENTRIES + 1u];

void FIL_auto_loader(void);

OMB_END_DECLS

#endif
