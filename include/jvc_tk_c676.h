/*
 * jvc_tk_c676 - camera driver plug-in for the JVC TK-C676 pan-tilt-zoom
 * camera on an RS-485 line.
 *
 * The host loads the library by path, creates one instance per camera with
 * morldll_init() and forwards operator demands to it. Every frame the driver
 * builds is handed at once to the host's transmit function; the driver never
 * touches the line itself and reads nothing back.
 *
 * Ownership and threads:
 *  - The description functions return constant data owned by the library;
 *    it stays valid while the library is loaded and must not be freed or
 *    written. They may be called at any time, from any thread.
 *  - An instance belongs to the host from morldll_init() to morldll_release().
 *    Calls on one instance must not overlap; different instances share
 *    nothing and may be driven from different threads.
 *  - Strings passed in are only read during the call.
 *
 * This header compiles as C and as C++.
 */
#ifndef JVC_TK_C676_H
#define JVC_TK_C676_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(JVC_TK_C676_BUILDING)
#    define MORLDLL_API __declspec(dllexport)
#  else
#    define MORLDLL_API
#  endif
#  define MORLDLL_CALL __cdecl
#else
#  if defined(JVC_TK_C676_BUILDING)
#    define MORLDLL_API __attribute__((visibility("default")))
#  else
#    define MORLDLL_API
#  endif
#  define MORLDLL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque per-camera instance; its layout is private to the library. */
typedef struct DriverInstance DriverInstance;

/*
 * The host's transmit function: called once per frame, synchronously, on the
 * thread of the entry point that built the frame. bytes point to one whole
 * frame of length bytes (6 or 7) and are valid only during the call; a host
 * that queues frames copies them. The result is ignored.
 */
typedef int32_t(MORLDLL_CALL *SendFunction)(void *context, const uint8_t *bytes, int32_t length);

/* Results of morldll_execute(). */
#define MORLDLL_OK               0    /* command accepted */
#define MORLDLL_ERR_BAD_COMMAND  (-1) /* the command code is not one the driver knows */
#define MORLDLL_ERR_PRESET_RANGE (-2) /* the preset number is below 1 or above 99 */

/* Command codes of morldll_execute(). */
#define MORLDLL_CMD_LENS_A       19  /* value: signed drive, magnitude selects the speed, 0 stops */
#define MORLDLL_CMD_LENS_B       20  /* value: signed drive, only the sign counts, 0 stops */
#define MORLDLL_CMD_SWITCH_A_OFF 32  /* value ignored */
#define MORLDLL_CMD_SWITCH_A_ON  33  /* value ignored */
#define MORLDLL_CMD_SWITCH_B_OFF 34  /* value ignored */
#define MORLDLL_CMD_SWITCH_B_ON  35  /* value ignored */
#define MORLDLL_CMD_PRESET_1     102 /* value: preset number 1..99 */
#define MORLDLL_CMD_PRESET_2     103 /* value: preset number 1..99 */
#define MORLDLL_CMD_PRESET_3     104 /* value ignored; accepted, sends nothing */

/*
 * Creates an instance for one camera. context is handed unchanged to every
 * call of send. parameters is a NUL-terminated text or NULL; its
 * <parameter name='address'>N</parameter> element sets the bus address
 * (default 1). reservedA and reservedB are not used. Returns NULL when send
 * is NULL or the instance cannot be allocated. Sends nothing.
 */
MORLDLL_API DriverInstance *MORLDLL_CALL morldll_init(void *context, void *reservedA, const char *parameters,
                                                      SendFunction send, void *reservedB);

/* Destroys an instance; NULL does nothing. Sends nothing, stops nothing. */
MORLDLL_API void MORLDLL_CALL morldll_release(DriverInstance *handle);

/* The model names this driver serves, ended by a NULL pointer. */
MORLDLL_API const char *const *MORLDLL_CALL morldll_getModelList(void *reserved);

/* The driver has no icon: always NULL. */
MORLDLL_API const void *MORLDLL_CALL morldll_getIcon(void *reservedA, int32_t reservedB, void *reservedC);

/* The capability document: controls, setting, presets, panel, line settings. */
MORLDLL_API const char *MORLDLL_CALL morldll_getCapabilities(void *reserved);

/*
 * Continuous motion: signed demands, positive pan is EAST, positive tilt is
 * NORTH, 0 is no movement on that axis. Sends 0, 1 or 2 frames. Returns 0;
 * a NULL handle sends nothing.
 */
MORLDLL_API int32_t MORLDLL_CALL morldll_movePtz(DriverInstance *handle, int32_t pan, int32_t tilt,
                                                 int32_t zoom);

/*
 * Discrete command (MORLDLL_CMD_*). Sends at most one frame. Returns
 * MORLDLL_OK, MORLDLL_ERR_BAD_COMMAND or MORLDLL_ERR_PRESET_RANGE; a refused
 * command sends nothing. A NULL handle returns MORLDLL_ERR_BAD_COMMAND.
 */
MORLDLL_API int32_t MORLDLL_CALL morldll_execute(DriverInstance *handle, int32_t command, int32_t value);

/*
 * Panel button event: elementId is one of "OPEN_MENU", "CLOSE_MENU",
 * "NORTH", "SOUTH", "WEST", "EAST"; action is "press" or "release". Any
 * other pairing, or a NULL argument, does nothing.
 */
MORLDLL_API void MORLDLL_CALL morldll_handleEvent(DriverInstance *handle, const char *elementId,
                                                  const char *action);

#ifdef __cplusplus
}
#endif

#endif /* JVC_TK_C676_H */
