/* A host written in C: the headers compile as C, the list of entry points
 * resolves in full, and the library loaded by path sends the EAST press and
 * release frames through a C callback. */
#include <stdio.h>
#include <string.h>

#include "jvc_tk_c676.h"
#include "jvc_tk_c676_exports.h"

#if defined(_WIN32)
#  include <windows.h>
/* Both platform branches define the same two macros and one symbol type, so main is written once
   for either loader. */
#  define OPEN_LIBRARY(path) ((void *)LoadLibraryA(path))
#  define RESOLVE(lib, name) GetProcAddress((HMODULE)(lib), name)
typedef FARPROC resolved_symbol; /* a function pointer on Windows */
#else
#  include <dlfcn.h>
/* RTLD_NOW binds undefined symbols during the load, so an unresolved one makes dlopen return NULL
   here instead of failing at a later call. */
#  define OPEN_LIBRARY(path) dlopen(path, RTLD_NOW)
#  define RESOLVE(lib, name) dlsym(lib, name)
typedef void *resolved_symbol;
#endif

/* Holds the first two frames. An EAST press is seven bytes and a release six, so eight-byte slots
   fit both. */
struct record {
    unsigned char bytes[2][8];
    int32_t lengths[2];
    int count;
};

static int32_t MORLDLL_CALL record_frame(void *context, const uint8_t *bytes, int32_t length) {
    struct record *r = (struct record *)context;
    /* A frame that does not fit is not copied but is still counted. A nine-byte first frame leaves
       lengths[0] at 0, and a third frame makes count 3; main rejects either. */
    if (r->count < 2 && length > 0 && length <= 8) {
        memcpy(r->bytes[r->count], bytes, (size_t)length);
        r->lengths[r->count] = length;
    }
    r->count++;
    return 0;
}

/* Stringizing turns each listed name into a literal followed by a comma, so init becomes
   "morldll_init" and the list expands to an array initializer. */
#define EXPORT_NAME(name) "morldll_" #name,
static const char *const entry_points[] = {JVC_TK_C676_EXPORTS(EXPORT_NAME)};
#undef EXPORT_NAME

typedef DriverInstance *(MORLDLL_CALL *init_fn)(void *, void *, const char *, SendFunction, void *);
typedef void(MORLDLL_CALL *event_fn)(DriverInstance *, const char *, const char *);
typedef void(MORLDLL_CALL *release_fn)(DriverInstance *);

int main(void) {
    /* The third byte of both expected frames is the address, 3, taken from the parameter text
       given to init. */
    static const unsigned char press[7] = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
    static const unsigned char release[6] = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
    struct record r;
    void *lib = OPEN_LIBRARY(JVC_DRIVER_PATH);
    init_fn init;
    event_fn event;
    release_fn done;
    DriverInstance *handle;
    size_t i;

    memset(&r, 0, sizeof r);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s\n", JVC_DRIVER_PATH);
        return 1;
    }
    if (sizeof entry_points / sizeof entry_points[0] != JVC_TK_C676_EXPORT_COUNT) {
        fprintf(stderr, "the list of entry points does not hold %d names\n", JVC_TK_C676_EXPORT_COUNT);
        return 1;
    }
    for (i = 0; i < sizeof entry_points / sizeof entry_points[0]; ++i) {
        if (RESOLVE(lib, entry_points[i]) == NULL) {
            fprintf(stderr, "missing entry point %s\n", entry_points[i]);
            return 1;
        }
    }
    /* Converting an object pointer to a function pointer, as every host that
     * resolves by name must. */
    memcpy(&init, &(resolved_symbol){RESOLVE(lib, "morldll_init")}, sizeof init);
    memcpy(&event, &(resolved_symbol){RESOLVE(lib, "morldll_handleEvent")}, sizeof event);
    memcpy(&done, &(resolved_symbol){RESOLVE(lib, "morldll_release")}, sizeof done);
    if (init == NULL || event == NULL || done == NULL) {
        fprintf(stderr, "missing entry point\n");
        return 1;
    }
    /* The first argument comes back as the context of record_frame, which is how the callback
       reaches r without a global. */
    handle = init(&r, NULL, "<parameter name='address'>3</parameter>", record_frame, NULL);
    if (handle == NULL) return 1;
    event(handle, "EAST", "press");
    event(handle, "EAST", "release");
    done(handle);
    /* Slots that were never filled keep the zeros from memset, so comparing them is defined even
       when too few frames came. */
    if (r.count != 2 || r.lengths[0] != 7 || r.lengths[1] != 6 || memcmp(r.bytes[0], press, 7) != 0 ||
        memcmp(r.bytes[1], release, 6) != 0) {
        fprintf(stderr, "unexpected frames\n");
        return 1;
    }
    puts("C host: EAST press and release sent the expected frames");
    return 0;
}
