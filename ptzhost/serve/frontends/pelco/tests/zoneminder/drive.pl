#!/usr/bin/perl
# Drives ZoneMinder's own Pelco control module (PelcoD or PelcoP, from the
# Debian package) as zmcontrol.pl does: one command a line on standard
# input, "NAME KEY=VALUE ...", e.g. "moveConRight panspeed=63"; "pause MS"
# waits; "ready" is answered with "ready" on standard output once every
# command before it was written.
#   drive.pl MODULE_DIR PelcoD|PelcoP   (ZM_CONTROL_DEVICE, ZM_CONTROL_ADDRESS)
use strict;
use warnings;
use FindBin;
use Time::HiRes qw(usleep);

my ($modules, $protocol) = @ARGV;
die "usage: drive.pl MODULE_DIR PelcoD|PelcoP\n" unless $modules && $protocol && $protocol =~ /^Pelco[DP]$/;
# Our stand-ins first, then ZoneMinder's Control.pm and its Pelco modules.
unshift @INC, $FindBin::Bin, $modules;
require ZoneMinder::Control;
# Control.pm's AUTOLOAD takes every missing method for a field, DESTROY too.
no warnings 'once';
*ZoneMinder::Control::DESTROY = sub {};
require "ZoneMinder/Control/$protocol.pm";
my $class = "ZoneMinder::Control::$protocol";
my $control = $class->new({Id => 1, MonitorId => 1, Protocol => $protocol});
$control->open();
$| = 1;
while (my $line = <STDIN>) {
    chomp $line;
    next if $line =~ /^\s*$/;
    my ($name, @pairs) = split ' ', $line;
    if ($name eq 'pause') { usleep(1000 * $pairs[0]); next; }
    if ($name eq 'ready') { print "ready\n"; next; }
    my %params = map { split /=/, $_, 2 } @pairs;
    die "drive.pl: $protocol has no command $name\n" unless $control->can($name);
    $control->$name(\%params);
}
$control->close();
