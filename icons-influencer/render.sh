#!/usr/bin/env bash
# Renders the application's icon images from icon.svg. The rendered files are
# committed: the build only reads them, so it never needs the renderer.
#
#   32x32.png, 128x128.png, 128x128@2x.png (256 px)   window and package icons
#   icon.ico   16, 24, 32, 48, 64 and 256 px, each stored PNG-compressed
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick 6 (/usr/bin/convert) and
# icotool (icoutils).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
svg="$here/icon.svg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in rsvg-convert icotool /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "render.sh: missing $tool" >&2; exit 1; }
done

# Every size is rendered from the vector source (never downscaled from a bigger
# bitmap), then normalised to 8-bit RGBA without metadata that would make the
# files change from one run to the next.
render() {
  local size="$1" out="$2"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" -o "$work/raw.png"
  /usr/bin/convert "$work/raw.png" -strip -define png:color-type=6 -define png:bit-depth=8 \
    -define png:exclude-chunks=date,time "PNG32:$out"
}

render 32 "$here/32x32.png"
render 128 "$here/128x128.png"
render 256 "$here/128x128@2x.png"

ico_args=()
for size in 16 24 32 48 64 256; do
  render "$size" "$work/$size.png"
  ico_args+=(--raw="$work/$size.png")
done
icotool --create --output="$here/icon.ico" "${ico_args[@]}"

icotool --list "$here/icon.ico"
