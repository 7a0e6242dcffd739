#!/usr/bin/env bash
# The package holds the client and everything it needs under /usr, nothing
# of the build's test tools, and depends on the libraries it links plus what
# it loads at run time.
set -euo pipefail
deb="$1/package/lorvane.deb"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected=(
  ./usr/bin/lorvane
  "./usr/lib/$multiarch/lorvane/libruvo_common.so"
  "./usr/lib/$multiarch/lorvane/webext/liblorvane-webext.so"
  ./usr/share/lorvane/assets/images/logo.png
  ./usr/share/lorvane/assets/images/launch/en.jpg
  ./usr/share/lorvane/assets/images/launch/zh.jpg
  ./usr/share/applications/com.lorvane.Desktop.desktop
  ./usr/share/metainfo/com.lorvane.Desktop.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/com.lorvane.Desktop.svg
  ./usr/share/doc/lorvane/copyright
  ./usr/share/doc/lorvane/changelog.Debian.gz
  ./usr/share/man/man1/lorvane.1.gz
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/com.lorvane.Desktop.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<< "$contents" || fail "missing $path"
done
# Every file lives under /usr; the build's own tools stay out.
grep -v '^\./usr/\|^\./$' <<< "$contents" && fail "files outside /usr"
grep -E 'sample|test|bench' <<< "$contents" && fail "build or test tools in the package"

# Each icon is the size its folder names.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for size in 16 24 32 48 64 128 256 512; do
  actual="$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.lorvane.Desktop.png")"
  [[ "$actual" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $actual"
done

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for needed in 'libc6 ' 'libgtk-3-0 ' 'libwebkit2gtk-4.1-0 ' 'libayatana-appindicator3-1 ' 'libsoup-3.0-0 ' \
              'libsqlite3-0 ' 'libssl3 ' 'glib-networking' 'gstreamer1.0-plugins-base' 'gstreamer1.0-plugins-good' \
              'gstreamer1.0-pulseaudio | gstreamer1.0-pipewire'; do
  grep -qF "$needed" <<< "$depends" || fail "Depends lacks $needed"
done
exit $failed
