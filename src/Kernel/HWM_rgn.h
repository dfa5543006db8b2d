/* The board's data regions, read by id. No region is ever loaded here, so
 * every known region answers "not loaded". */
#ifndef HWM_RGN_H
#define HWM_RGN_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define HWM_RGN_COUNT 4

/* Status values of the region services. */
enum {
    HWM_RGN_STS_OK = 0,
    HWM_RGN_STS_UNKNOWN = 1,     /* no region has that id */
    HWM_RGN_STS_NOT_LOADED = 12
};

#define HWM_RGN_ACCESS_NOT_LOADED 2u

/* Index 0 to 3 of region id 6, 7, 10 or 21; ERR_INVAL for any other id. */
int32_t HWM_rgn_index(uint32_t id);

/* Marks all regions not loaded (the device table's start-up). */
void HWM_rgn_init(void);

OMB_EXPORT uint16_t HWM_pvg_read_rgn(uint32_t id, uint32_t offset, uint32_t length, void *dst);
OMB_EXPORT uint16_t HWM_pvg_rgn_status(uint32_t id, uint32_t *status, uint8_t *access);
uint16_t HWM_usr_read_rgn(uint32_t id, uint32_t offset, uint32_t length, void *dst);
uint16_t HWM_usr_rgn_status(uint32_t id, uint32_t *status, uint8_t *access);

OMB_END_DECLS

#endif
