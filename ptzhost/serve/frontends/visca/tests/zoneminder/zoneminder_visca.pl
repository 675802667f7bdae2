#!/usr/bin/perl
# Drives a camera through ZoneMinder's VISCA control module, one command
# after the other:
#   zoneminder_visca.pl ZONEMINDER_PERL_DIR COMMAND[:PRESET] | pause:MS ...
# with ZM_CONTROL_DEVICE and ZM_CONTROL_ADDRESS in the environment.
use strict;
use warnings;
use FindBin;
use Time::HiRes qw(usleep);

my $zoneminder = shift @ARGV;
# Our stubs first, then ZoneMinder's own modules.
use lib "$FindBin::Bin";
push @INC, $zoneminder;
require ZoneMinder::Control::Visca;

my $control = ZoneMinder::Control::Visca->new(1);
$control->{MonitorId} = 1;
$control->open();
for my $step (@ARGV) {
    my ($command, $value) = split /:/, $step;
    if ($command eq 'pause') {
        usleep($value * 1000);
        next;
    }
    my %params;
    $params{preset} = $value if defined $value;
    $control->$command(\%params);
    print "$step\n";
}
$control->close();
