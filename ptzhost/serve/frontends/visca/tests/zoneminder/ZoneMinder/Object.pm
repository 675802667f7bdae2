# Stands in for ZoneMinder's database-backed object: a plain hash.
package ZoneMinder::Object;
use strict;
use warnings;
sub new {
    my ($class, $id) = @_;
    return bless { Id => $id }, $class;
}
sub DESTROY { }
1;
