#!/usr/bin/perl
# Rewrites, in place, what a package's archive keeps of the account and the
# umask of whoever packed it, so that a package holds the same bytes whoever
# builds it. CPack takes both from the files it packs: a .tar.gz records
# their owner and group, a ZIP their uid and gid (in each member's "ux"
# extra field, 0x7875), and a .deb's ar members keep the modes the umask gave
# its temporary files. Here every member becomes root's, as a package built
# by root records it, and a .deb's members get mode 644, as dpkg-deb writes
# them. Nothing else changes: the members' contents, times and modes, and a
# ZIP's offsets and checksums, stay as they were; but with --multi-arch a
# .deb whose control file has no Multi-Arch field gets it, which CPack
# before CMake 3.27 cannot write.
#
# usage: package-owner.pl [--multi-arch=VALUE] PACKAGE...
use strict;
use warnings;

sub slurp {
	my ($name) = @_;
	open(my $in, '<:raw', $name) or die "package-owner.pl: $name: $!\n";
	local $/;
	my $bytes = <$in>;
	close($in) or die "package-owner.pl: $name: $!\n";
	return $bytes;
}

sub spew {
	my ($name, $bytes) = @_;
	open(my $out, '>:raw', $name) or die "package-owner.pl: $name: $!\n";
	print $out $bytes or die "package-owner.pl: $name: $!\n";
	close($out) or die "package-owner.pl: $name: $!\n";
}

# gzip's data from bytes and back; -n keeps the name and the time out.
sub gzip_through {
	my ($option, $bytes) = @_;
	my $file = "$ENV{TMPDIR}/package-owner.$$";
	spew($file, $bytes);
	open(my $in, '-|', 'gzip', $option, '-c', '--', $file) or die "package-owner.pl: gzip: $!\n";
	binmode($in);
	my $out = do { local $/; <$in> };
	close($in) or die "package-owner.pl: gzip $option failed\n";
	unlink($file);
	return $out;
}

# A tar header's checksum: the sum of its bytes, the checksum's own field
# counted as spaces.
sub tar_checksum {
	my ($bytes, $at) = @_;
	substr($bytes, $at + 148, 8) = ' ' x 8;
	my $sum = unpack('%32C*', substr($bytes, $at, 512));
	substr($bytes, $at + 148, 8) = sprintf("%06o\0 ", $sum);
	return $bytes;
}

# A control archive whose control file lacks the Multi-Arch field gets it,
# in the alphabetical place CPack gives its fields (CMake 3.27 and later
# write it themselves from CPACK_DEBIAN_PACKAGE_MULTIARCH).
sub control_multi_arch {
	my ($name, $archive, $value) = @_;
	my $at = 0;
	while ($at + 512 <= length($archive) && substr($archive, $at, 512) ne "\0" x 512) {
		my $size = oct(substr($archive, $at + 124, 12) =~ s/[\0 ]+$//r);
		my $blocks = 512 * int(($size + 511) / 512);
		if (unpack('Z100', substr($archive, $at, 100)) =~ m{^(\./)?control$}) {
			my $control = substr($archive, $at + 512, $size);
			return $archive if $control =~ /^Multi-Arch:/m;
			$control =~ s/^(Package:)/Multi-Arch: $value\n$1/m or die "package-owner.pl: $name: no Package field\n";
			my $padded = $control . "\0" x ((512 - length($control) % 512) % 512);
			substr($archive, $at + 512, $blocks) = $padded;
			substr($archive, $at + 124, 12) = sprintf("%011o\0", length($control));
			return tar_checksum($archive, $at);
		}
		$at += 512 + $blocks;
	}
	die "package-owner.pl: $name: no control file\n";
}

# An ar archive: "!<arch>\n", then each member's 60-byte header (name 16,
# time 12, uid 6, gid 6, mode 8, size 10, "`\n") and its data, padded to an
# even length.
sub deb {
	my ($name, $bytes, $multi_arch) = @_;
	substr($bytes, 0, 8) eq "!<arch>\n" or die "package-owner.pl: $name: not an ar archive\n";
	my $out = "!<arch>\n";
	my $at = 8;
	while ($at < length($bytes)) {
		my $header = substr($bytes, $at, 60);
		substr($header, 58, 2) eq "`\n" or die "package-owner.pl: $name: a broken member header at $at\n";
		my $size = substr($header, 48, 10) =~ s/ +$//r;
		my $data = substr($bytes, $at + 60, $size);
		if ($multi_arch && substr($header, 0, 16) =~ /^control\.tar\.gz\/? *$/) {
			$data = gzip_through('-9n', control_multi_arch($name, gzip_through('-d', $data), $multi_arch));
			substr($header, 48, 10) = sprintf('%-10s', length($data));
		}
		substr($header, 28, 6) = sprintf('%-6s', 0);
		substr($header, 34, 6) = sprintf('%-6s', 0);
		substr($header, 40, 8) = sprintf('%-8s', 100644);
		$out .= $header . $data . (length($data) % 2 ? "\n" : '');
		$at += 60 + $size + $size % 2;
	}
	return $out;
}

# A ZIP's "ux" field: a version (1), then the uid and the gid, each after
# its length in bytes. Both become zeros of the same length.
sub zip_extra {
	my ($name, $bytes, $at, $length) = @_;
	my $end = $at + $length;
	while ($at + 4 <= $end) {
		my ($id, $size) = unpack('v v', substr($bytes, $at, 4));
		if ($id == 0x7875) {
			my $field = $at + 4;
			my $uid_size = ord(substr($bytes, $field + 1, 1));
			substr($bytes, $field + 2, $uid_size) = "\0" x $uid_size;
			my $gid_size = ord(substr($bytes, $field + 2 + $uid_size, 1));
			substr($bytes, $field + 3 + $uid_size, $gid_size) = "\0" x $gid_size;
		}
		$at += 4 + $size;
	}
	return $bytes;
}

# The central directory, which the end record finds, names each member's
# local header; both carry the extra fields.
sub zip {
	my ($name, $bytes) = @_;
	my $end = rindex($bytes, "PK\x05\x06");
	$end >= 0 or die "package-owner.pl: $name: no end of central directory\n";
	my ($count, $directory) = unpack('x10 v x4 V', substr($bytes, $end, 22));
	my $at = $directory;
	for (1 .. $count) {
		substr($bytes, $at, 4) eq "PK\x01\x02" or die "package-owner.pl: $name: a broken directory entry at $at\n";
		my ($name_length, $extra_length, $comment_length, $local) = unpack('v v v x8 V', substr($bytes, $at + 28, 18));
		$bytes = zip_extra($name, $bytes, $at + 46 + $name_length, $extra_length);
		substr($bytes, $local, 4) eq "PK\x03\x04" or die "package-owner.pl: $name: a broken local header at $local\n";
		my ($local_name, $local_extra) = unpack('v v', substr($bytes, $local + 26, 4));
		$bytes = zip_extra($name, $bytes, $local + 30 + $local_name, $local_extra);
		$at += 46 + $name_length + $extra_length + $comment_length;
	}
	return $bytes;
}

# A tar archive: 512-byte headers (uid at 108, gid at 116, the checksum at
# 148, the type at 156, the owner's and the group's names at 265 and 297),
# each followed by its data in 512-byte blocks. A pax header that names an
# owner would override the fields: there is none to expect, so one stops here.
sub tar {
	my ($name, $bytes) = @_;
	my $at = 0;
	while ($at + 512 <= length($bytes) && substr($bytes, $at, 512) ne "\0" x 512) {
		my $type = substr($bytes, $at + 156, 1);
		my $size = oct(substr($bytes, $at + 124, 12) =~ s/[\0 ]+$//r);
		if ($type eq 'x' || $type eq 'g') {
			substr($bytes, $at + 512, $size) !~ /^\d+ (uid|gid|uname|gname)=/m or
				die "package-owner.pl: $name: a pax header names an owner\n";
		}
		substr($bytes, $at + 108, 8) = "0000000\0";
		substr($bytes, $at + 116, 8) = "0000000\0";
		substr($bytes, $at + 265, 32) = pack('a32', 'root');
		substr($bytes, $at + 297, 32) = pack('a32', 'root');
		$bytes = tar_checksum($bytes, $at);
		$at += 512 + 512 * int(($size + 511) / 512);
	}
	return $bytes;
}

my $multi_arch = '';
if (@ARGV && $ARGV[0] =~ /^--multi-arch=(.*)$/) {
	$multi_arch = $1;
	shift(@ARGV);
}
$ENV{TMPDIR} //= '/tmp';
for my $name (@ARGV) {
	if ($name =~ /\.deb$/) {
		spew($name, deb($name, slurp($name), $multi_arch));
	} elsif ($name =~ /\.zip$/) {
		spew($name, zip($name, slurp($name)));
	} elsif ($name =~ /\.tar\.gz$/) {
		# gzip -n: no name and no time in the gzip header.
		open(my $in, '-|', 'gzip', '-dc', '--', $name) or die "package-owner.pl: gzip: $!\n";
		binmode($in);
		my $archive = do { local $/; <$in> };
		close($in) or die "package-owner.pl: $name: gzip -dc failed\n";
		$archive = tar($name, $archive);
		open(my $out, '|-', "gzip -9n > \Q$name\E") or die "package-owner.pl: gzip: $!\n";
		binmode($out);
		print $out $archive;
		close($out) or die "package-owner.pl: $name: gzip -9n failed\n";
	} else {
		die "package-owner.pl: $name: not a .deb, .zip or .tar.gz\n";
	}
}
