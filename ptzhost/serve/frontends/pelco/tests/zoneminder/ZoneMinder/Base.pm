# Stands in for ZoneMinder's base module: only its version is read.
package ZoneMinder::Base;
use strict;
use warnings;
our $VERSION = '0';
1;
