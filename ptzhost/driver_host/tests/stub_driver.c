/* Broken drivers for the tests of what ptzhost does with them. Built once
 * per fault:
 *   STUB_LACKS_HANDLE_EVENT  every export but morldll_handleEvent
 *   STUB_NO_INSTANCE         morldll_init returns NULL
 *   STUB_BAD_DOCUMENT        the capability document is not well-formed
 *   STUB_NULL_FRAME          a movePtz that moves hands over a null pointer
 *   STUB_HUGE_FRAME          a movePtz that moves claims 100000000 bytes
 *   STUB_FAR_BUTTONS         buttons far apart on the panel
 * With the two frame faults movePtz(0, 0, 0) sends a good pan stop, so a
 * test sees the stop go out after the bad frame. */
#define JVC_TK_C676_BUILDING
#include "jvc_tk_c676.h"

#include <stddef.h>

static const char *const models[] = {"Stub camera", NULL};
#if !defined(STUB_NO_INSTANCE)
static int instance;
#endif

#if defined(STUB_NULL_FRAME) || defined(STUB_HUGE_FRAME)
static SendFunction sendFrame;
static void *sendContext;
static const uint8_t panStop[] = {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02};
#endif

#if defined(STUB_BAD_DOCUMENT)
static const char document[] = "<caps><presetRange>1-99</caps>";
#elif defined(STUB_FAR_BUTTONS)
static const char document[] =
    "<caps><element type='button' id='NEAR' pos='0,0'></element>"
    "<element type='button' id='RIGHT' pos='64,0'></element>"
    "<element type='button' id='FAR_EAST' pos='999999,0'></element>"
    "<element type='button' id='FAR_SOUTH' pos='0,999999'></element>"
    "<element type='button' id='FAR_AWAY' pos='999999,999999'></element>"
    "<interface><type>RS485</type><settings>9600,8E1</settings></interface></caps>";
#else
static const char document[] =
    "<caps><element type='button' id='EAST' pos='0,0'></element>"
    "<interface><type>RS485</type><settings>9600,8E1</settings></interface></caps>";
#endif

MORLDLL_API DriverInstance *MORLDLL_CALL morldll_init(void *context, void *reservedA, const char *parameters,
                                                      SendFunction send, void *reservedB) {
    (void)context;
    (void)reservedA;
    (void)parameters;
    (void)send;
    (void)reservedB;
#if defined(STUB_NULL_FRAME) || defined(STUB_HUGE_FRAME)
    sendFrame = send;
    sendContext = context;
#endif
#if defined(STUB_NO_INSTANCE)
    return NULL;
#else
    return (DriverInstance *)(void *)&instance;
#endif
}

MORLDLL_API void MORLDLL_CALL morldll_release(DriverInstance *handle) { (void)handle; }

MORLDLL_API const char *const *MORLDLL_CALL morldll_getModelList(void *reserved) {
    (void)reserved;
    return models;
}

MORLDLL_API const void *MORLDLL_CALL morldll_getIcon(void *a, int32_t b, void *c) {
    (void)a;
    (void)b;
    (void)c;
    return NULL;
}

MORLDLL_API const char *MORLDLL_CALL morldll_getCapabilities(void *reserved) {
    (void)reserved;
    return document;
}

MORLDLL_API int32_t MORLDLL_CALL morldll_movePtz(DriverInstance *h, int32_t p, int32_t t, int32_t z) {
    (void)h;
#if defined(STUB_NULL_FRAME) || defined(STUB_HUGE_FRAME)
    if (p == 0 && t == 0 && z == 0) {
        sendFrame(sendContext, panStop, (int32_t)sizeof panStop);
    } else {
#  if defined(STUB_NULL_FRAME)
        sendFrame(sendContext, NULL, 7);
#  else
        sendFrame(sendContext, panStop, 100000000);
#  endif
    }
#else
    (void)p;
    (void)t;
    (void)z;
#endif
    return 0;
}

MORLDLL_API int32_t MORLDLL_CALL morldll_execute(DriverInstance *h, int32_t command, int32_t value) {
    (void)h;
    (void)command;
    (void)value;
    return 0;
}

#if !defined(STUB_LACKS_HANDLE_EVENT)
MORLDLL_API void MORLDLL_CALL morldll_handleEvent(DriverInstance *h, const char *id, const char *action) {
    (void)h;
    (void)id;
    (void)action;
}
#endif
