/* The kernel's NAND chip, simulated over a host file that keeps the page
 * data, the spare bytes and a trailer with the chip id and the bad blocks
 * from one run to the next. The NAND driver talks to it in bus cycles. */
#ifndef HWM_NAND_SIM_H
#define HWM_NAND_SIM_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* A NAND chip's description: log2 of the chip, erase block, page and
 * spare sizes, and its address cycles. */
typedef struct HWM_nand_desc_type {
    uint16_t size_shift;
    uint8_t blk_shift;
    uint8_t page_shift;
    int8_t spare_shift;
    uint8_t col_cycles;
    uint8_t row_cycles;
    uint8_t addr_cycles;
} HWM_nand_desc_type;

/* A row of the chip table, found by chip id. */
typedef struct HWM_nand_geometry_type {
    uint32_t id;
    const void *desc; /* a HWM_nand_desc_type for the NAND rows */
    char model[12];
} HWM_nand_geometry_type;

#define HWM_NAND_GEOMETRY_ROWS 7
#define HWM_NAND_ID_END 0xFFFFFFFFu
#define HWM_NAND_DEFAULT_ID 0x7600u
#define HWM_NAND_MAGIC 0x32679431u
#define HWM_NAND_TRAILER 328u
#define HWM_NAND_BAD_LIST 160u
#define HWM_NAND_BAD_FILLS_ZERO 0x8000u /* bad-list entry: erases to 0x00 */
#define HWM_NAND_BAD_BLOCK_MASK 0x7FFFu

/* Status byte: bit 6 ready, bit 0 the last operation failed. */
#define HWM_NAND_STS_READY 0xC0u
#define HWM_NAND_STS_FAILED 0xC1u

/* The exit status of the host process when the simulation file cannot
 * be used. */
#define HWM_NAND_SIM_FILE_STATUS 70

extern const HWM_nand_geometry_type HWM_nand_geometry[HWM_NAND_GEOMETRY_ROWS];
/* The NAND row of a chip id (compared shifted right by 8), or null. */
const HWM_nand_geometry_type *HWM_nand_sim_find(uint32_t chip_id);

/* The chip's state. */
enum {
    HWM_NAND_SIM_SPARE = 0x01, /* the next data transfer is the spare bytes */
    HWM_NAND_SIM_ALE = 0x02,
    HWM_NAND_SIM_CLE = 0x04
};

/* The trailer: 160 little-endian u16 bad-list entries, the chip id and the
 * magic, each a little-endian u32. */
#define HWM_NAND_TRAILER_ID 320u
#define HWM_NAND_TRAILER_MAGIC 324u

typedef struct HWM_nand_sim_type {
    uint8_t flags;
    uint8_t last_cmd;
    uint8_t ptr_cmd;
    uint8_t status;
    uint8_t bad_cnt;
    uint16_t blocks;
    uint16_t pages_per_blk;
    uint32_t size;
    uint32_t addr;
    uint32_t page;
    int file;
    uint8_t *view;
    const HWM_nand_desc_type *desc;
    uint8_t *trailer;
} HWM_nand_sim_type;

extern HWM_nand_sim_type HWM_nand_sim;

/* Opens or renews the simulation file (SIM_proc_rqst(4)); a host that
 * names none has a board without the chip. A renewed file is made whole
 * beside the named one and then put in its place. A file that cannot be
 * opened, made or mapped, or that exists but is not a simulation file,
 * ends the host process with HWM_NAND_SIM_FILE_STATUS. */
void HWM_nand_sim_init(void);
/* Whether the board has the chip: its file is open and mapped. */
int HWM_nand_sim_present(void);
void HWM_nand_sim_ale(uint32_t level);
void HWM_nand_sim_cle(uint32_t level);
void HWM_nand_sim_write(uint32_t bus, const void *bytes, uint32_t len);
void HWM_nand_sim_read(void *dst, uint32_t bus, uint32_t len);
/* The ready line: the simulated chip is never busy. */
uint32_t HWM_nand_sim_ready(void);
/* 1 for a block outside the bad list, 0 for a bad one. */
int32_t HWM_nand_sim_erase_block(uint32_t chip, uint32_t block);
void HWM_nand_sim_program(uint32_t block, uint8_t *dst, const uint8_t *src, uint32_t len);

/* Defects (bad blocks of a renewed file, their stray bytes, and the one
 * flipped bit of a program) all come from one generator. By default it is
 * seeded from the time when the file is renewed; a seed makes every run
 * repeat exactly; with defects off a renewed chip has no bad blocks and
 * programs flip no bit. Takes effect at the next HWM_nand_sim_init. */
OMB_EXPORT void HWM_nand_sim_set_defects(uint32_t enabled, uint32_t seeded, uint32_t seed);

/* Whether each program and erase asks the host to write its pages of the
 * file out (on by default). The mapping is shared, so readers of the file
 * see every change either way; without the request the host writes the
 * pages when it chooses, which spares a system call per program. */
OMB_EXPORT void HWM_nand_sim_set_flush(uint32_t each_write);

/* Test tool: a power cut. After `after` more programs and erases the next
 * one is torn (a random first part of its data and spare bytes programmed,
 * or of its block erased, from the seeded generator), the task that was
 * writing stops where it stands (TSK_win_halt), and the chip refuses
 * every later program and erase. HWM_NAND_NO_CUT only counts. The next
 * HWM_nand_sim_init (a boot) powers the chip up again. */
#define HWM_NAND_NO_CUT 0xFFFFFFFFu
OMB_EXPORT void HWM_nand_sim_set_power_cut(uint32_t after, uint32_t seed);
/* 1 once the cut has happened. */
OMB_EXPORT uint32_t HWM_nand_sim_power_cut(void);
/* Programs and erases completed since the cut was set or the chip
 * started. */
OMB_EXPORT uint32_t HWM_nand_sim_write_ops(void);

/* Test tool: what ends the host process when the file cannot be used
 * (null restores the exit). */
typedef void (*HWM_nand_sim_end_type)(int32_t status);
void HWM_nand_sim_set_end(HWM_nand_sim_end_type end);

OMB_END_DECLS

#endif
