#!/usr/bin/env bash
# Draws the client's artwork: the logo and the two launch images with
# ImageMagick, and the desktop icons (a scalable SVG of the same logo and the
# hicolor sizes rendered from it with rsvg-convert, Debian package
# librsvg2-bin). The results are committed; run this only to change them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/assets/images"
icons="$root/assets/icons/hicolor"
app_id="com.lorvane.Desktop"
mkdir -p "$out/launch"
for tool in convert composite rsvg-convert; do
  if ! command -v "$tool" > /dev/null; then
    echo "make-artwork.sh needs $tool: apt-get install imagemagick librsvg2-bin" >&2
    exit 1
  fi
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

latin_font="DejaVu-Sans-Bold"
latin_light="DejaVu-Sans"
cjk_font="/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
if [[ ! -f "$cjk_font" ]]; then
  echo "make-artwork.sh needs $cjk_font for the Chinese launch image: apt-get install fonts-droid-fallback" >&2
  exit 1
fi

# Logo: a rounded orange square holding a small mind map, a central idea
# with three branches.
logo() {
  local size=$1 file=$2
  convert -size "${size}x${size}" xc:none \
    \( -size "${size}x${size}" gradient:'#FF9A3D-#FF5F1F' -alpha set \) \
    \( -size "${size}x${size}" xc:none -fill white \
       -draw "roundrectangle 0,0 $((size-1)),$((size-1)) $((size*22/100)),$((size*22/100))" \) \
    -delete 0 -compose DstIn -composite \
    -stroke white -strokewidth $((size*4/100)) -fill none \
    -draw "line $((size*40/100)),$((size*50/100)) $((size*74/100)),$((size*28/100))" \
    -draw "line $((size*40/100)),$((size*50/100)) $((size*76/100)),$((size*50/100))" \
    -draw "line $((size*40/100)),$((size*50/100)) $((size*74/100)),$((size*72/100))" \
    -stroke none -fill white \
    -draw "circle $((size*38/100)),$((size*50/100)) $((size*38/100)),$((size*36/100))" \
    -draw "circle $((size*76/100)),$((size*28/100)) $((size*76/100)),$((size*21/100))" \
    -draw "circle $((size*78/100)),$((size*50/100)) $((size*78/100)),$((size*43/100))" \
    -draw "circle $((size*76/100)),$((size*72/100)) $((size*76/100)),$((size*65/100))" \
    -fill '#FF7A1A' \
    -draw "circle $((size*38/100)),$((size*50/100)) $((size*38/100)),$((size*44/100))" \
    "$file"
}

logo 512 "$out/logo.png"
logo 280 "$tmp/logo-launch.png"

# Launch images, 1200 x 800 (the 600 x 400 launch window at twice the
# density): a warm light background, the logo, the name and a tagline.
launch() {
  local file=$1 tagline=$2 tagfont=$3
  convert -size 1200x800 gradient:'#FFFFFF-#FFE9D6' \
    \( -size 1200x800 radial-gradient:'#FFD2AA00-#FFD2AA' \) -compose Multiply -composite \
    "$tmp/background.png"
  composite -gravity North -geometry +0+150 "$tmp/logo-launch.png" "$tmp/background.png" "$tmp/with-logo.png"
  convert "$tmp/with-logo.png" \
    -gravity North -font "$latin_font" -pointsize 96 -fill '#2B2B2B' -annotate +0+460 'Lorvane' \
    -font "$tagfont" -pointsize 40 -fill '#6B6B6B' -annotate +0+590 "$tagline" \
    -quality 90 "$file"
}

# The desktop icon: the same logo as a scalable drawing (the coordinates are
# logo()'s fractions of a 512-pixel square), and the hicolor theme's fixed
# sizes rendered from it, so every size shows one and the same drawing.
mkdir -p "$icons/scalable/apps"
cat > "$icons/scalable/apps/$app_id.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
  <defs>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#FF9A3D"/>
      <stop offset="1" stop-color="#FF5F1F"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="512" height="512" rx="112.6" fill="url(#face)"/>
  <g stroke="#FFFFFF" stroke-width="20.5" fill="none">
    <line x1="204.8" y1="256" x2="378.9" y2="143.4"/>
    <line x1="204.8" y1="256" x2="389.1" y2="256"/>
    <line x1="204.8" y1="256" x2="378.9" y2="368.6"/>
  </g>
  <g fill="#FFFFFF">
    <circle cx="194.6" cy="256" r="71.7"/>
    <circle cx="389.1" cy="143.4" r="35.8"/>
    <circle cx="399.4" cy="256" r="35.8"/>
    <circle cx="389.1" cy="368.6" r="35.8"/>
  </g>
  <circle cx="194.6" cy="256" r="30.7" fill="#FF7A1A"/>
</svg>
SVG
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/$app_id.svg" -o "$icons/${size}x${size}/apps/$app_id.png"
done

launch "$out/launch/en.jpg" "Mind maps and documents, together" "$latin_light"
launch "$out/launch/zh.jpg" "思维导图与文档，一处完成" "$cjk_font"
echo "artwork written to $out and $icons"
