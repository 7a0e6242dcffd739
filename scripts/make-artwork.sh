#!/usr/bin/env bash
# Draws the client's artwork with ImageMagick: the logo and the two launch
# images. The results are committed; run this only to change them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/assets/images"
mkdir -p "$out/launch"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

latin_font="DejaVu-Sans-Bold"
latin_light="DejaVu-Sans"
cjk_font="/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"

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

launch "$out/launch/en.jpg" "Mind maps and documents, together" "$latin_light"
launch "$out/launch/zh.jpg" "思维导图与文档，一处完成" "$cjk_font"
echo "artwork written to $out"
