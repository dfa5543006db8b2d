/* Calendar conversions; the kernel counts seconds since 31 December 1989
 * 00:00. */
#ifndef UTL_CNV_TIME_H
#define UTL_CNV_TIME_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

typedef struct UTL_date_type {
    uint8_t month;
    uint8_t day;
    uint16_t year;
} UTL_date_type;

typedef struct UTL_time_type {
    uint16_t hours;
    uint8_t minutes;
    uint8_t seconds;
} UTL_time_type;

/* Packed date: month in bits 0-7, day in bits 8-15, year in bits 16-31. */
#define UTL_PACK_DATE(year, month, day) \
    (((uint32_t)(year) << 16) | ((uint32_t)(day) << 8) | (uint32_t)(month))
/* Packed time: hours in bits 0-15, minutes 16-23, seconds 24-31. */
#define UTL_PACK_TIME(h, m, s) (((uint32_t)(s) << 24) | ((uint32_t)(m) << 16) | (uint32_t)(h))

#define UTL_SECS_PER_DAY 86400u
#define UTL_SECS_PER_WEEK 604800u
#define UTL_GPS_WEEK_OFFSET 521u  /* GPS weeks from 6 January 1980 to the epoch */

void UTL_cnv_secs_to_date(UTL_date_type *date, uint32_t secs);
void UTL_cnv_date_to_secs(uint32_t *secs, uint32_t packed_date);
void UTL_cnv_secs_to_time(UTL_time_type *time, uint32_t secs);
void UTL_cnv_time_to_secs(uint32_t *secs, uint32_t packed_time);
void UTL_cnv_secs_to_gps(uint32_t *week, uint32_t *sow, uint32_t secs);
void UTL_cnv_gps_to_secs(uint32_t *secs, uint32_t week, uint32_t sow);

OMB_END_DECLS

#endif
