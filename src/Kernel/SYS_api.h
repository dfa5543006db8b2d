/* Linkage markers shared by every Ombrel header: the library is built with
 * hidden symbols, so only what carries OMB_EXPORT is visible to the host. */
#ifndef SYS_API_H
#define SYS_API_H

#ifdef __cplusplus
#define OMB_BEGIN_DECLS extern "C" {
#define OMB_END_DECLS }
#else
#define OMB_BEGIN_DECLS
#define OMB_END_DECLS
#endif

#define OMB_EXPORT __attribute__((visibility("default")))

#endif
