#!/usr/bin/env bash
# Draws the setup program's pictures and icon and the sample product's
# background video. The results are committed, so a build never needs this
# script; run it again only to change the artwork.
#
#   resources/pictures/small.bmp   128 x 128, 256 colours  (wizard header, left)
#   resources/pictures/banner.bmp  494 x 134, 256 colours  (wizard header, banner)
#   resources/pictures/splash.bmp  800 x 400, 24 bits      (splash window)
#   resources/setup.ico            16, 32 and 48 pixels    (window and program icon)
#   product/data/back05.avi        80 x 60, 12 frames, 8-bit uncompressed video
#
# The pictures are drawn for a screen at 200% (192 dots per inch), twice the
# size of their places in the window descriptions; the program reduces them
# for smaller settings and never enlarges them up to 200%.
#
# Needs ImageMagick 6 (convert) with the DejaVu fonts, and python3 for the video.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_pictures="$root/resources/pictures"
out_icon="$root/resources/setup.ico"
out_video="$root/product/data/back05.avi"

for font in DejaVu-Sans DejaVu-Sans-Bold DejaVu-Sans-Condensed-Bold; do
  if ! convert -list font | grep -q "Font: $font\$"; then
    echo "make-pictures: font $font is missing (Debian package fonts-dejavu-core)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/make-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$out_pictures" "$(dirname "$out_video")"

navy='#0c2547'
teal='#1d6f8f'
amber='#f2a33a'
pale='#cfe6f2'

# The emblem: an amber ring round a deep blue disc with a white play sign,
# drawn large once and scaled down for every use.
convert -size 512x512 radial-gradient:'#2f7fb0'-'#0c2547' \
  \( -size 512x512 xc:black -fill white -draw 'circle 256,256 256,62' \) \
  -alpha off -compose CopyOpacity -composite "$work/disc.png"
convert -size 512x512 xc:none \
  -fill "$amber" -draw 'circle 256,256 256,14' \
  -fill '#fbd38a' -draw 'circle 256,256 256,40' \
  -fill "$amber" -draw 'circle 256,256 256,46' \
  "$work/disc.png" -compose Over -composite \
  -fill white -draw 'polygon 208,150 208,362 390,256' \
  "$work/emblem.png"

# Pictures stored in 256 colours: palette BMP (version 3 header). Without
# dithering they keep their gradients closer and compress to a third.
to_palette_bmp() {
  convert "$1" -background "$navy" -alpha remove -alpha off -depth 8 \
    +dither -colors 256 -type Palette -compress None "BMP3:$2"
}

# Small picture: the emblem on a navy tile that matches the banner's left edge.
convert -size 128x128 gradient:'#12335c'-"$navy" \
  \( "$work/emblem.png" -resize 112x112 \) -geometry +8+8 -compose Over -composite \
  "$work/small.png"
to_palette_bmp "$work/small.png" "$out_pictures/small.bmp"

# Banner: the product's name over a navy-to-teal band.
convert -size 134x494 gradient:"$navy"-"$teal" -rotate -90 \
  -font DejaVu-Sans-Condensed-Bold -pointsize 50 \
  -fill '#00000060' -annotate +22+70 'Cantavia Player II' \
  -fill white -annotate +20+68 'Cantavia Player II' \
  -fill "$amber" -draw 'rectangle 20,84 473,87' \
  -font DejaVu-Sans -pointsize 22 -fill "$pale" \
  -annotate +20+116 'player  -  editor  -  producer' \
  "$work/banner.png"
to_palette_bmp "$work/banner.png" "$out_pictures/banner.bmp"

# Splash: emblem, name, edition and version, with a footer strip.
convert -size 400x800 gradient:'#0a1f3d'-'#1d7391' -rotate -90 \
  \( -size 800x400 radial-gradient:'#4aa3d040'-'#4aa3d000' \) -geometry -220+0 \
  -compose Over -composite \
  \( "$work/emblem.png" -resize 264x264 \) -geometry +44+60 -composite \
  -font DejaVu-Sans-Bold -pointsize 68 \
  -fill '#00000060' -annotate +344+154 'Cantavia' -fill white -annotate +342+152 'Cantavia' \
  -pointsize 52 \
  -fill '#00000060' -annotate +344+222 'Player II' -fill white -annotate +342+220 'Player II' \
  -fill "$amber" -annotate +614+220 'PRO' \
  -draw 'rectangle 342,244 753,247' \
  -font DejaVu-Sans -pointsize 24 -fill "$pale" -annotate +342+284 'version 1.2' \
  -fill '#00000050' -draw 'rectangle 0,352 800,400' \
  -fill "$pale" -pointsize 22 -annotate +24+384 'VUR2 Setup' \
  -annotate +572+384 'Setup is starting...' \
  "$work/splash.png"
convert "$work/splash.png" -alpha off -depth 8 -type TrueColor "BMP3:$out_pictures/splash.bmp"

# Icon: the emblem at 48, 32 and 16 pixels, 32-bit with alpha.
convert "$work/emblem.png" -define icon:auto-resize=48,32,16 "$out_icon"

# Background video: a slow diagonal wave in blues, uncompressed 8-bit frames.
python3 - "$out_video" <<'EOF'
import math
import struct
import sys

width, height, frames, rate = 80, 60, 12, 6

palette = bytearray()
for i in range(256):
    t = i / 255.0
    r = int(12 + t * (47 - 12))
    g = int(37 + t * (127 - 37))
    b = int(71 + t * (176 - 71))
    palette += bytes((b, g, r, 0))  # RGBQUAD: blue, green, red, reserved

def frame(n):
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up DIB rows
        row = bytearray()
        for x in range(width):
            phase = 2 * math.pi * n / frames
            v = math.sin((x + y) / 9.0 - phase) * 0.5 + 0.5
            v = 0.25 + 0.6 * v * (1.0 - y / (2.0 * height))
            row.append(max(0, min(255, int(v * 255))))
        rows.append(bytes(row))
    return b"".join(rows)

def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad

def riff_list(kind, fourcc, body):
    return kind + struct.pack("<I", len(body) + 4) + fourcc + body

frame_size = width * height
avih = struct.pack("<14I", 1000000 // rate, frame_size * rate, 0, 0x10, frames, 0, 1,
                   frame_size, width, height, 0, 0, 0, 0)
strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, rate, 0,
                   frames, frame_size, 0xFFFFFFFF, 0, 0, 0, width, height)
strf = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, frame_size, 2835, 2835,
                   256, 0) + bytes(palette)
hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) +
                 riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))

movi_body = b""
index = b""
for n in range(frames):
    offset = 4 + len(movi_body)  # from the 'movi' four-character code
    data = frame(n)
    movi_body += chunk(b"00db", data)
    index += struct.pack("<4sIII", b"00db", 0x10, offset, len(data))
movi = riff_list(b"LIST", b"movi", movi_body)

body = hdrl + movi + chunk(b"idx1", index)
with open(sys.argv[1], "wb") as f:
    f.write(riff_list(b"RIFF", b"AVI ", body))
EOF

for f in "$out_pictures"/*.bmp "$out_icon"; do
  identify "$f" | sed "s|$root/||"
done
ls -l "$out_video" | awk '{print $5, $9}' | sed "s|$root/||"
