# Stands in for ZoneMinder's logger: messages go to standard error, debug
# messages only when ZM_TEST_DEBUG is set.
package ZoneMinder::Logger;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(Debug Info Warning Error Fatal logDebugging);
our %EXPORT_TAGS = (all => \@EXPORT_OK);
sub logDebugging { return $ENV{ZM_TEST_DEBUG} ? 1 : 0 }
sub Debug { print STDERR "zm debug: @_\n" if logDebugging() }
sub Info { print STDERR "zm info: @_\n" }
sub Warning { print STDERR "zm warning: @_\n" }
sub Error { print STDERR "zm error: @_\n" }
sub Fatal { print STDERR "zm fatal: @_\n"; exit 1 }
1;
