# Stands in for ZoneMinder's database object: a control is a plain hash.
package ZoneMinder::Object;
use strict;
use warnings;
sub new {
    my ($class, $fields) = @_;
    return bless {%{$fields || {}}}, $class;
}
1;
