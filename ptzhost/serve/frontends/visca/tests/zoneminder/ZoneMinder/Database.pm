# Stands in for ZoneMinder's database layer: there is no database here.
package ZoneMinder::Database;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = ();
our %EXPORT_TAGS = (all => \@EXPORT_OK);
1;
