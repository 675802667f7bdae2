# Stands in for ZoneMinder's base module: ZoneMinder's VISCA control module
# runs here without the rest of ZoneMinder.
package ZoneMinder::Base;
use strict;
use warnings;
1;
