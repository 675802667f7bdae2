# Stands in for ZoneMinder's monitor table: the one monitor is the camera
# on the device named in ZM_CONTROL_DEVICE at VISCA address
# ZM_CONTROL_ADDRESS.
package ZoneMinder::Monitor;
use strict;
use warnings;
sub find_one {
    return {
        Id => 1,
        ControlDevice => $ENV{ZM_CONTROL_DEVICE},
        ControlAddress => $ENV{ZM_CONTROL_ADDRESS} // 1,
    };
}
1;
