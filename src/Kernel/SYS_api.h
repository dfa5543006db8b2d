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

/* Thread-local variables of the kernel. The library is loaded with dlopen,
 * where the default model reaches them through __tls_get_addr; the
 * sanitizers' leak check, run at exit, then walks dynamic TLS blocks whose
 * recorded bounds are not the real ones and crashes its tracer. The few
 * bytes fit the static TLS that the loader keeps spare for such
 * libraries. */
#define OMB_TLS __thread __attribute__((tls_model("initial-exec")))

#endif
