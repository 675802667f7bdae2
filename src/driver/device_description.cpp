// What the driver serves and what the camera can do, as constant data. The
// capability document has no line breaks and no white space between its
// elements; the preset range, the parameter and the button ids it announces
// are the ones the driver handles.
#include "driver/device_description.h"

namespace jvc {

const char *const kModelList[] = {"JVC TK-C676", nullptr};

const char kCapabilityDocument[] =
    "<caps>"
    "<presetRange>1-99</presetRange>"
    "<supports ptz='1' focus='manual' iris='manual'/>"
    "<parameter name='address'>1</parameter>"
    "<element type='button' id='OPEN_MENU' icon='Menu' pos='64,0' label='Open menu'></element>"
    "<element type='button' id='CLOSE_MENU' icon='OK' pos='96,32' label='OK/Close menu'></element>"
    "<element type='button' id='NORTH' icon='AR1N' pos='96,0'></element>"
    "<element type='button' id='SOUTH' icon='AR1S' pos='96,64'></element>"
    "<element type='button' id='WEST' icon='AR1W' pos='64,32'></element>"
    "<element type='button' id='EAST' icon='AR1E' pos='128,32'></element>"
    "<interface><type>RS485</type><settings>9600,8E1</settings></interface>"
    "</caps>";

static_assert(sizeof kCapabilityDocument == 653 + 1, "the capability document is 653 characters");

}  // namespace jvc
