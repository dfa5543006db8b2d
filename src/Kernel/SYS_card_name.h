/* The card build's rule for the names of the host folder (SYS_card_name):
 * which names the card can hold, and which two it would take for one. The
 * build applies it to every entry before it writes anything; programs that
 * prepare a host folder apply the same functions, so a name they take is
 * one the build takes. Nothing here needs the kernel running. */
#ifndef SYS_CARD_NAME_H
#define SYS_CARD_NAME_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Bytes of a name the card build holds (a name of the card's file system
 * cache; UTF-8, so 20 Greek or Cyrillic letters, 13 Chinese or Japanese
 * characters). */
#define SYS_CARD_NAME_MAX_BYTES 40u
/* Bytes of a path on the card, its mount point and terminating zero
 * included. */
#define SYS_CARD_PATH_MAX 128u
/* Bytes of a path on the card as the user sees it: its folders and name,
 * without the mount point ("/mnt/card0/") and the terminating zero. */
#define SYS_CARD_USER_PATH_MAX (SYS_CARD_PATH_MAX - 12u)

/* Why the card cannot hold a name. */
typedef enum SYS_card_name_verdict {
    SYS_CARD_NAME_OK = 0,
    SYS_CARD_NAME_TOO_LONG,      /* more than SYS_CARD_NAME_MAX_BYTES bytes */
    SYS_CARD_NAME_NOT_TEXT,      /* bytes that are no UTF-8, or nothing but dots and blanks */
    SYS_CARD_NAME_BAD_CHARS,     /* characters a FAT name cannot have */
    SYS_CARD_NAME_RESERVED,      /* a device name ("con", "aux.fpl", "lpt1" ...) */
    SYS_CARD_NAME_PATH_TOO_LONG  /* the path on the card would pass SYS_CARD_USER_PATH_MAX bytes */
} SYS_card_name_verdict;

/* The verdict on a name (UTF-8, NUL-terminated) in a folder of the card
 * (relative to its root: "" or ending in "/"). For SYS_CARD_NAME_BAD_CHARS
 * the characters refused are written to bad when it is not null: each once,
 * in the order they first appear, UTF-8, NUL-terminated, as many whole
 * characters as bad_size bytes hold. */
SYS_card_name_verdict SYS_card_name_check(const char *folder, const char *name, char *bad, uint32_t bad_size);

/* 1 when the card would take two names of one folder for the same name:
 * equal but for the letter case of ASCII letters, or for trailing dots and
 * blanks. */
int SYS_card_names_clash(const char *a, const char *b);

OMB_END_DECLS

#endif
