#!/bin/bash
# Regenerates the committed PNGs in resources/ from their SVG sources.
#
#   tools/render-pictures.sh              render every PNG
#   tools/render-pictures.sh --sheet DIR  also write contact sheets to DIR for
#                                         checking the pictures by eye
#
# Needs rsvg-convert (Debian: librsvg2-bin); the sheets also need ImageMagick
# (imagemagick) and the DejaVu fonts. The program's build needs neither: it
# uses the committed PNGs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
res=$here/resources
sheet_dir=
if [[ ${1:-} == --sheet ]]; then
  sheet_dir=${2:?--sheet needs a folder}
  mkdir -p "$sheet_dir"
  sheet_dir=$(cd "$sheet_dir" && pwd)
fi

command -v rsvg-convert >/dev/null ||
  { echo "rsvg-convert not found (apt-get install librsvg2-bin)" >&2; exit 1; }

# source  size  output
# The 16/32/48 px program icons have their own pixel-fitted drawings; the
# master dudezadez.svg is only rendered where its 2-unit rims land on whole
# pixels (64 and 128).
renders=(
  "dudezadez-16.svg   16 dudezadez-16.png"
  "dudezadez-32.svg   32 dudezadez-16@2x.png"
  "dudezadez-32.svg   32 dudezadez-32.png"
  "dudezadez-48.svg   48 dudezadez-48.png"
  "dudezadez.svg      64 dudezadez-32@2x.png"
  "dudezadez.svg      64 dudezadez-64.png"
  "dudezadez.svg     128 dudezadez-128.png"
  "about.svg          32 about-32.png"
  "about.svg          64 about-32@2x.png"
)
for name in glyph-save glyph-exit glyph-about folder folder-missing folder-open folder-closed; do
  renders+=("$name.svg 16 $name.png" "$name.svg 32 $name@2x.png")
done

for line in "${renders[@]}"; do
  read -r svg size png <<<"$line"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$res/$png" "$res/$svg"
  echo "$png"
done

[[ -z $sheet_dir ]] && exit 0

command -v convert >/dev/null ||
  { echo "ImageMagick not found (apt-get install imagemagick)" >&2; exit 1; }

# Contact sheets: every PNG on the two backgrounds it is shown on (button face
# #d4d0c8, list #c0dcc0), once at 1:1 and once enlarged with hard pixels.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
font=DejaVu-Sans
pngs=()
for line in "${renders[@]}"; do
  read -r _ _ png <<<"$line"
  pngs+=("$png")
done

tile() { # png background zoom out
  local png=$1 bg=$2 zoom=$3 out=$4
  convert -background "$bg" "$res/$png" -flatten -filter point \
    -resize "$((zoom * 100))%" -bordercolor "$bg" -border 6 "$out"
}

rows=()
i=0
for png in "${pngs[@]}"; do
  size=$(identify -format %w "$res/$png")
  zoom=8
  ((size > 32)) && zoom=$((256 / size))
  n=$(printf %02d $i)
  tile "$png" '#d4d0c8' 1 "$tmp/a.png"
  tile "$png" '#c0dcc0' 1 "$tmp/b.png"
  tile "$png" '#d4d0c8' "$zoom" "$tmp/c.png"
  tile "$png" '#c0dcc0' "$zoom" "$tmp/d.png"
  convert -background white -font "$font" -pointsize 13 \
    label:"$png  ${size}px  (enlarged ${zoom}x)" "$tmp/label.png"
  convert -background white "$tmp/a.png" "$tmp/b.png" "$tmp/c.png" "$tmp/d.png" \
    -gravity center +append "$tmp/pics.png"
  convert -background white "$tmp/label.png" "$tmp/pics.png" -gravity west \
    -append -bordercolor white -border 4 +set label "$tmp/row-$n.png"
  rows+=("$tmp/row-$n.png")
  i=$((i + 1))
done
montage "${rows[@]}" -tile 3x -geometry +0+0 -gravity northwest -background white \
  "$sheet_dir/contact-sheet.png"

# 1:1 in place: the list pictures at the list's 13 px row pitch (each picture is
# 16 px tall and runs 3 px into the next row), and the glyphs on button faces.
list_args=()
list_row() { # picture y text
  list_args+=("$res/$1" -geometry "+4+$2" -composite
    -fill '#000000' -draw "text 24,$(($2 + 10)) '$3'")
}
list_row folder.png 0 /home/ann/papers
list_row folder.png 13 /srv/backup
list_row folder.png 26 /mnt/photos
list_row folder-open.png 45 /
list_row folder-open.png 58 /home
list_row folder-closed.png 71 ann
convert -size 200x96 xc:'#c0dcc0' -font "$font" -pointsize 11 \
  "${list_args[@]}" "$tmp/list.png"
button() { # glyph out
  convert -size 76x24 xc:'#d4d0c8' \
    -fill none -stroke white -draw 'line 0,0 75,0' -draw 'line 0,0 0,23' \
    -stroke '#404040' -draw 'line 0,23 75,23' -draw 'line 75,0 75,23' \
    -stroke '#808080' -draw 'line 1,22 74,22' -draw 'line 74,1 74,22' \
    "$res/$1" -geometry +8+4 -composite "$2"
}
button glyph-save.png "$tmp/b1.png"
button glyph-exit.png "$tmp/b2.png"
button glyph-about.png "$tmp/b3.png"
convert -size 88x96 xc:'#d4d0c8' \
  "$tmp/b1.png" -geometry +6+6 -composite \
  "$tmp/b2.png" -geometry +6+36 -composite \
  "$tmp/b3.png" -geometry +6+66 -composite \
  "$tmp/buttons.png"
convert -size 80x96 xc:'#d4d0c8' \
  "$res/dudezadez-16.png" -geometry +4+4 -composite \
  "$res/dudezadez-32.png" -geometry +24+4 -composite \
  "$res/about-32.png" -geometry +24+44 -composite \
  "$tmp/icons.png"
convert -background white "$tmp/list.png" "$tmp/buttons.png" "$tmp/icons.png" \
  -bordercolor white -border 4 +append "$tmp/inplace.png"
convert "$tmp/inplace.png" -filter point -resize 400% "$sheet_dir/in-place-4x.png"
cp "$tmp/inplace.png" "$sheet_dir/in-place.png"
echo "sheets in $sheet_dir"
