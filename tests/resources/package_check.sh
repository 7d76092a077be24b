#!/usr/bin/env bash
# package_check.sh BUILD_DIR
# Packs the build with CPack, unpacks the .deb into a temporary root with
# dpkg -x and runs what it installed from there: sorvane-cli --version and
# probe on an MP3 file, sorvane --version, the manual pages, the desktop
# entry and the AppStream file. lintian must find no error.
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/sorvane_${version}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

# The dependencies come from dpkg-shlibdeps, so Qt's libraries are named;
# the SVG plugins that draw the icons are named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6svg6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/sorvane usr/bin/sorvane-cli \
    usr/share/applications/sorvane.desktop \
    usr/share/icons/hicolor/scalable/apps/sorvane.svg \
    usr/share/metainfo/example.harnwell.sorvane.metainfo.xml \
    usr/share/man/man1/sorvane.1.gz usr/share/man/man1/sorvane-cli.1.gz \
    usr/share/bash-completion/completions/sorvane-cli \
    usr/share/zsh/vendor-completions/_sorvane-cli \
    usr/share/fish/vendor_completions.d/sorvane-cli.fish \
    usr/share/doc/sorvane/copyright usr/share/doc/sorvane/changelog.Debian.gz; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done

# The programs as installed: our libraries are linked in, Qt comes from
# the system.
cli=$root/usr/bin/sorvane-cli
[ "$("$cli" --version)" = "sorvane-cli $version" ] || fail "sorvane-cli --version: $("$cli" --version)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/sorvane" --version)" = "sorvane $version" ] \
  || fail "sorvane --version failed"
ffmpeg -loglevel error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.2 -c:a libmp3lame \
  -metadata artist="Packaged Artist" -metadata title="Packaged Title" -id3v2_version 3 \
  "$work/song.mp3" || fail "ffmpeg could not write a test file"
probe=$("$cli" probe --json "$work/song.mp3") || fail "probe failed: $probe"
grep -q 'Packaged Artist' <<<"$probe" || fail "probe did not read the artist: $probe"

MANWIDTH=80 man -l "$root/usr/share/man/man1/sorvane-cli.1.gz" | grep -q '^EXAMPLES' \
  || fail "the installed sorvane-cli(1) does not render"
desktop-file-validate "$root/usr/share/applications/sorvane.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.harnwell.sorvane.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || fail "appstreamcli: $(cat "$work/appstream.log")"
grep -qE '^[EW]:' "$work/appstream.log" && fail "appstreamcli: $(cat "$work/appstream.log")"

lintian "$deb" >"$work/lintian.log" 2>&1 || true
if grep -q '^E:' "$work/lintian.log"; then
  fail "lintian errors: $(cat "$work/lintian.log")"
fi
echo "$(basename "$deb") installs and runs; lintian: $(grep -c '^W:' "$work/lintian.log" || true) warnings, no error"
