# Stands in for ZoneMinder's monitor table: the one monitor of the test,
# its control device and address from the environment.
package ZoneMinder::Monitor;
use strict;
use warnings;
sub find_one {
    return {
        Id => 1,
        ControlDevice => $ENV{ZM_CONTROL_DEVICE},
        ControlAddress => $ENV{ZM_CONTROL_ADDRESS},
        AutoStopTimeout => undef,
    };
}
1;
