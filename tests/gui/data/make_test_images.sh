#!/bin/sh
# Remakes the GUI tests' pictures with ImageMagick. The files are kept in the
# repository; run this only to change them.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert

# 16x16 button picture with distinct corners: (0,0) red, (14,14) lime,
# (15,15) magenta (clipped when drawn one pixel in), (15,0) yellow, (0,15) cyan.
$CONVERT -size 16x16 xc:'#3366CC' \
    -fill '#FF0000' -draw 'point 0,0' -fill '#00FF00' -draw 'point 14,14' \
    -fill '#FF00FF' -draw 'point 15,15' -fill '#FFFF00' -draw 'point 15,0' \
    -fill '#00FFFF' -draw 'point 0,15' -strip PNG32:button_corners.png
$CONVERT -size 16x16 xc:"#FF9900" -strip PNG32:button_hover.png
$CONVERT -size 16x16 xc:"#006633" -strip PNG32:button_pressed.png

# 565x532 dialog background: coloured 20x20 corner blocks and a 40x40 centre
# block on a light field, so a one-to-one and a stretched drawing can be told apart.
$CONVERT -size 565x532 xc:'#E0E8F0' \
    -fill '#C00000' -draw 'rectangle 0,0 19,19' \
    -fill '#00A000' -draw 'rectangle 545,0 564,19' \
    -fill '#0000C0' -draw 'rectangle 0,512 19,531' \
    -fill '#C0C000' -draw 'rectangle 545,512 564,531' \
    -fill '#800080' -draw 'rectangle 262,246 301,285' \
    -fill '#1F3A5F' -draw 'rectangle 0,40 564,43' -strip PNG24:dialog_background.png

# Four 24x8 frames of a dot running left to right, 5/100 s each, looping.
$CONVERT -delay 5 -loop 0 \
    \( -size 24x8 xc:'#F4F6F9' -fill '#2A7DE1' -draw 'rectangle 1,2 4,5' \) \
    \( -size 24x8 xc:'#F4F6F9' -fill '#2A7DE1' -draw 'rectangle 7,2 10,5' \) \
    \( -size 24x8 xc:'#F4F6F9' -fill '#2A7DE1' -draw 'rectangle 13,2 16,5' \) \
    \( -size 24x8 xc:'#F4F6F9' -fill '#2A7DE1' -draw 'rectangle 19,2 22,5' \) \
    loading_dots.gif

# 96x32 button pictures for the gallery, with transparent rounded corners and
# a one-pixel transparent margin at the right and bottom.
button() {
    $CONVERT -size 96x32 xc:none -fill "$1" -draw 'roundrectangle 0,0 94,30 8,8' \
        -fill white -font DejaVu-Sans-Bold -pointsize 13 -gravity center -annotate -1-1 "Send" -strip "PNG32:$2"
}
button '#1F5FB0' gallery_send_pressed.png
button '#2A7DE1' gallery_send_standard.png
button '#4C97F0' gallery_send_hover.png
