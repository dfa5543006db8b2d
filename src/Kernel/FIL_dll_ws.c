/* Host libraries for simulated programs that exist as libraries of the
 * simulation host. Only libraries named in the allow-list of the folder
 * "ombrel-host/" beside the object that holds the kernel are loaded, and
 * only from that folder: a name that came from a card file chooses among
 * them, it is never a path. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "FIL_elf.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define FIL_WS_FOLDER "ombrel-host/"
#define FIL_WS_ALLOW_LIST "allow.list"
#define FIL_WS_MAX_LIBS 16u
#define FIL_WS_HANDLE_BASE 0x40000000 /* above every descriptor, below the error values */
#define FIL_WS_PATH_MAX 4096u

static void *fil_ws_libs[FIL_WS_MAX_LIBS];
static char fil_ws_folder[FIL_WS_PATH_MAX];

void FIL_dll_ws_enter(void)
{
}

void FIL_dll_ws_leave(void)
{
}

const char *FIL_dll_ws_folder(void)
{
    if (!fil_ws_folder[0]) {
        Dl_info info;
        const char *self = NULL;
        if (dladdr((const void *)&FIL_dll_ws_folder, &info) && info.dli_fname)
            self = info.dli_fname;
        const char *slash = self ? strrchr(self, '/') : NULL;
        size_t dir = slash ? (size_t)(slash - self) + 1u : 0;
        if (dir + sizeof FIL_WS_FOLDER <= sizeof fil_ws_folder)
            snprintf(fil_ws_folder, sizeof fil_ws_folder, "%.*s%s", (int)dir, dir ? self : "", FIL_WS_FOLDER);
    }
    return fil_ws_folder;
}

/* A file name of the allow-list: letters, digits, ".", "_", "+" and "-",
 * not beginning with ".". */
static int fil_ws_plain_name(const char *name)
{
    if (!name[0] || name[0] == '.')
        return 0;
    for (const char *p = name; *p; p++) {
        char c = *p;
        int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '+' || c == '-';
        if (!ok)
            return 0;
    }
    return 1;
}

/* Whether the list names the file: one name a line, "#" comments. */
static int fil_ws_allowed(const char *folder, const char *base)
{
    char path[FIL_WS_PATH_MAX];
    if ((size_t)snprintf(path, sizeof path, "%s%s", folder, FIL_WS_ALLOW_LIST) >= sizeof path)
        return 0;
    FILE *list = fopen(path, "re");
    if (!list)
        return 0;
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = '\0';
        found = line[0] != '#' && strcmp(line, base) == 0;
    }
    fclose(list);
    return found;
}

int32_t FIL_dll_ws_load(const char *name)
{
    const char *slash = name ? strrchr(name, '/') : NULL;
    const char *base = slash ? slash + 1 : name;
    if (!base || !fil_ws_plain_name(base))
        return 0;
    const char *folder = FIL_dll_ws_folder();
    if (!folder[0] || !fil_ws_allowed(folder, base)) {
        UTL_DBG(UTL_DBG_ERR, "host library %s is not allowed\n", base);
        return 0;
    }
    char path[FIL_WS_PATH_MAX];
    if ((size_t)snprintf(path, sizeof path, "%s%s", folder, base) >= sizeof path)
        return 0;
    for (uint32_t i = 0; i < FIL_WS_MAX_LIBS; i++) {
        if (fil_ws_libs[i])
            continue;
        FIL_dll_ws_enter();
        void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        FIL_dll_ws_leave();
        if (!lib) {
            UTL_DBG(UTL_DBG_ERR, "host library %s: %s\n", base, dlerror());
            return 0;
        }
        for (uint32_t k = 0; k < FIL_WS_MAX_LIBS; k++) {
            if (fil_ws_libs[k] == lib) { /* loaded before: one handle */
                dlclose(lib);
                return FIL_WS_HANDLE_BASE + (int32_t)k;
            }
        }
        fil_ws_libs[i] = lib;
        return FIL_WS_HANDLE_BASE + (int32_t)i;
    }
    UTL_DBG(UTL_DBG_ERR, "host library %s: too many host libraries\n", base);
    return 0;
}

uintptr_t FIL_dll_ws_get_proc(int32_t handle, const char *symbol)
{
    uint32_t i = (uint32_t)(handle - FIL_WS_HANDLE_BASE);
    if (handle < FIL_WS_HANDLE_BASE || i >= FIL_WS_MAX_LIBS || !fil_ws_libs[i] || !symbol) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    FIL_dll_ws_enter();
    void *addr = dlsym(fil_ws_libs[i], symbol);
    FIL_dll_ws_leave();
    if (!addr)
        UTL_ASSERT_FALSE();
    return (uintptr_t)addr;
}
