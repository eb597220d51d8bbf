#!/usr/bin/env bash
# Makes the compositor's fixtures: small animations written by ImageMagick and gifsicle, each
# beside NAME.pam, the frames ImageMagick's -coalesce makes of it (RGB_ALPHA, one PAM image a
# frame). The test compares our composited frames with those, so it needs neither program.
#   tests/data/compositor/make-fixtures.sh      (needs the Debian packages imagemagick, gifsicle)
#
# The animations keep to what ImageMagick composites as browsers do. Two things it does
# otherwise, left out here and covered by the written-out cases of the test: it fills the part
# of the screen that an opaque first frame leaves uncovered with the background colour, where
# browsers leave it transparent; and "restore previous" on the first frame brings the first
# frame back, where browsers clear to the canvas before it.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

im() { convert +antialias "$@"; }
expected() { convert "$out/$1.gif" -coalesce -alpha set -depth 8 "$out/$1.pam"; }

# Shapes over a full first frame, each frame with a table of its own, transparent areas over
# the frames before; every frame left in place.
im -delay 10 -loop 0 \
  -dispose None -size 16x12 xc:white -fill red -draw "rectangle 2,2 9,7" \
  -dispose None -page +4+3 -size 8x6 xc:blue -fill yellow -draw "circle 4,3 4,5" \
  -dispose None -page +9+6 -size 7x6 xc:none -fill green -draw "rectangle 1,1 5,4" \
  -dispose None -page +0+0 -size 5x5 xc:none -fill black -draw "line 0,0 4,4" \
  "$out/im-none.gif"

# The same frames, and the later ones cleared to transparent after they show.
im -delay 10 -loop 0 \
  -dispose None -size 16x12 xc:white -fill red -draw "rectangle 2,2 9,7" \
  -dispose Background -page +4+3 -size 8x6 xc:blue -fill yellow -draw "circle 4,3 4,5" \
  -dispose Background -page +9+6 -size 7x6 xc:none -fill green -draw "rectangle 1,1 5,4" \
  -dispose None -page +0+0 -size 5x5 xc:none -fill black -draw "line 0,0 4,4" \
  -dispose Background -page +6+0 -size 10x12 xc:orange \
  -dispose None -page +3+3 -size 4x4 xc:none -fill purple -draw "point 1,1" \
  "$out/im-background.gif"

# Frames put back after they show, one after another, and over transparency.
im -delay 10 -loop 0 \
  -dispose None -size 16x12 xc:none -fill teal -draw "rectangle 0,0 11,8" \
  -dispose Previous -page +2+2 -size 8x6 xc:red \
  -dispose Previous -page +6+4 -size 10x8 xc:none -fill yellow -draw "rectangle 2,2 7,5" \
  -dispose None -page +1+7 -size 5x5 xc:navy \
  -dispose Previous -page +0+0 -size 16x12 xc:gray \
  -dispose None -page +12+0 -size 4x4 xc:lime \
  "$out/im-previous.gif"

# Frames partly off the screen and one larger than it: only what lies on the screen shows.
im -delay 10 -loop 0 \
  -dispose None -size 16x12 xc:none -fill red -draw "rectangle 2,2 9,7" \
  -dispose Background -page 16x12+10+8 -size 10x8 xc:blue -fill white -draw "rectangle 0,0 2,2" \
  -dispose None -page 16x12+0+0 -size 20x14 xc:none -fill green -draw "rectangle 12,1 19,13" \
  -dispose Previous -page 16x12+13+2 -size 6x6 xc:yellow \
  -dispose None -page 16x12+4+9 -size 3x5 xc:black \
  "$out/im-offscreen.gif"

# gifsicle's own assembly of separate pictures: more colours than one table holds (so local
# tables), interlaced frames, a transparent colour, and each disposal it writes: "none" (0),
# "asis" (1), "background" (2) and "previous" (3).
convert -size 16x12 xc: -channel R -fx "i/w" -channel G -fx "j/h" -channel B -fx "0.2" +channel f0.gif
convert -size 10x8 xc: -channel R -fx "0.9" -channel G -fx "i/w" -channel B -fx "j/h" +channel f1.gif
convert -size 8x8 xc: -channel R -fx "j/h" -channel G -fx "0.5" -channel B -fx "i/w" +channel f2.gif
im -size 6x5 xc:lime -fill red -draw "rectangle 1,1 3,2" f3.gif
im -size 4x4 xc:white -fill black -draw "point 1,1" f4.gif
im -size 7x3 xc:magenta -fill cyan -draw "line 0,1 6,1" f5.gif
gifsicle --no-warnings -l -d 10 \
  --disposal=none f0.gif \
  --disposal=background -p 3,2 f1.gif \
  --disposal=previous -p 8,4 -i f2.gif \
  --disposal=asis -p 9,1 -t '#00FF00' f3.gif \
  --disposal=previous -p 1,1 -i f4.gif \
  --disposal=none -p 5,8 -t '#FF00FF' f5.gif \
  -o "$out/gs-mixed.gif"

# Flat pictures in one global table: transparency over earlier frames through each disposal.
im -size 12x8 xc:navy -fill orange -draw "rectangle 1,1 6,4" g0.gif
im -size 6x5 xc:lime -fill red -draw "point 2,2" g1.gif
im -size 5x6 xc:magenta -fill cyan -draw "rectangle 1,1 3,4" g2.gif
im -size 12x8 xc:magenta -fill yellow -draw "rectangle 4,2 7,5" g3.gif
im -size 4x4 xc:white -fill black -draw "point 1,1" g4.gif
gifsicle --no-warnings -d 10 \
  --disposal=asis g0.gif \
  --disposal=background -p 3,2 -t '#00FF00' g1.gif \
  --disposal=previous -p 6,1 -t '#FF00FF' g2.gif \
  --disposal=asis -p 0,0 -t '#FF00FF' g3.gif \
  --disposal=background -p 8,4 -t '#FFFFFF' g4.gif \
  --disposal=none -p 0,0 g1.gif \
  -o "$out/gs-flat.gif"

for f in "$out"/*.gif; do expected "$(basename "$f" .gif)"; done
ls -l "$out"
