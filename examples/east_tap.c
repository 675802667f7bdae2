/* The smallest host: loads the driver by path, taps EAST on the panel and
 * prints the frames the driver hands over. No hardware needed.
 *   east_tap [path/to/jvc_tk_c676.so] */
#include <stdio.h>
#include <string.h>

#include "jvc_tk_c676.h"

#if defined(_WIN32)
#include <windows.h>
#define OPEN_LIBRARY(path) ((void *)LoadLibraryA(path))
#define RESOLVE(lib, name) GetProcAddress((HMODULE)(lib), name)
/* GetProcAddress returns a function pointer and dlsym an object pointer; this type lets main treat
   both alike. */
typedef FARPROC resolved_symbol; /* a function pointer on Windows */
#else
#include <dlfcn.h>
#define OPEN_LIBRARY(path) dlopen(path, RTLD_NOW)
#define RESOLVE(lib, name) dlsym(lib, name)
typedef void *resolved_symbol;
#endif

/* The context is main's label buffer, read afresh for each frame, so the prefix is whatever main
   wrote there last. */
static int32_t MORLDLL_CALL print_frame(void *context, const uint8_t *bytes, int32_t length) {
    int32_t i;
    printf("%s:", (const char *)context);
    for (i = 0; i < length; ++i) printf(" %02X", bytes[i]);
    printf("\n");
    return length;
}

/* These types must match the header's signatures and calling convention: the symbols arrive
   untyped, so the compiler cannot notice a difference. */
typedef DriverInstance *(MORLDLL_CALL *init_fn)(void *, void *, const char *, SendFunction, void *);
typedef void(MORLDLL_CALL *event_fn)(DriverInstance *, const char *, const char *);
typedef void(MORLDLL_CALL *release_fn)(DriverInstance *);

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : JVC_DRIVER_PATH;
    void *lib = OPEN_LIBRARY(path);
    init_fn init;
    event_fn event;
    release_fn done;
    DriverInstance *handle;
    char label[16];

    if (lib == NULL) {
        fprintf(stderr, "east_tap: cannot load %s\n", path);
        return 1;
    }
    /* ISO C defines no conversion from an object pointer to a function pointer, so the pointer's
       bytes are copied instead. The compound literal gives the lookup result an address to copy
       from. */
    memcpy(&init, &(resolved_symbol){RESOLVE(lib, "morldll_init")}, sizeof init);
    memcpy(&event, &(resolved_symbol){RESOLVE(lib, "morldll_handleEvent")}, sizeof event);
    memcpy(&done, &(resolved_symbol){RESOLVE(lib, "morldll_release")}, sizeof done);
    if (init == NULL || event == NULL || done == NULL) {
        fprintf(stderr, "east_tap: %s lacks an entry point\n", path);
        return 1;
    }
    handle = init(label, NULL, "<parameter name='address'>1</parameter>", print_frame, NULL);
    if (handle == NULL) return 1;
    strcpy(label, "press EAST");
    event(handle, "EAST", "press");
    /* The longest label, 12 characters and the terminator, takes 13 of the buffer's 16 bytes. */
    strcpy(label, "release EAST");
    event(handle, "EAST", "release");
    done(handle);
    return 0;
}
