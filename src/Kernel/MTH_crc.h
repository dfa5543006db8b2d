/* The kernel's CRC routines. None of them inverts the CRC before or
 * after; callers choose the start value and any final inversion. */
#ifndef MTH_CRC_H
#define MTH_CRC_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Modes of the CRC-16 routines; every value other than normal selects the
 * reflected algorithm. */
#define MTH_CRC16_NORMAL 1u    /* polynomial 0x1021, most significant bit first */
#define MTH_CRC16_REFLECTED 2u /* polynomial 0x8408, least significant bit first */

/* CRC-7 of the SD and MMC command frames (x^7 + x^3 + 1). The start
 * value's low byte is the initial CRC; its bit 7 must be clear. */
uint8_t MTH_crc7(const void *data, uint32_t count, uint32_t start);

/* In normal mode the single step returns ((crc & 0xFFFF) << 8) XOR the
 * table entry, unmasked; its low 16 bits are the CRC. */
uint32_t MTH_crc16_step(uint8_t byte, uint32_t crc, uint8_t mode);
uint16_t MTH_crc16(const void *data, uint32_t count, uint16_t start, uint8_t mode);

/* CRC-32 of IEEE 802.3 in reflected form (0xEDB88320). */
uint32_t MTH_crc32_step(uint8_t byte, uint32_t crc);
uint32_t MTH_crc32(const void *data, uint32_t count, uint32_t start);

OMB_END_DECLS

#endif
