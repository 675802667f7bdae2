# Stands in for ZoneMinder's logger: errors and warnings go to standard
# error, debugging is off.
package ZoneMinder::Logger;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(Debug Info Warning Error Fatal logDebugging);
our %EXPORT_TAGS = (all => \@EXPORT_OK);
sub Debug { }
sub Info { }
sub Warning { print STDERR "zoneminder warning: @_\n"; }
sub Error { print STDERR "zoneminder error: @_\n"; }
sub Fatal { print STDERR "zoneminder fatal: @_\n"; exit 1; }
sub logDebugging { return 0; }
1;
