# Checks shared by the end-to-end tests (sourced).

e2e_fail() { echo "${e2e_name:-e2e}: $*" >&2; exit 1; }

# The share of pixels (0 to 1) where two card images differ once both are
# reduced to ink or no ink; ROTATE turns the first one (degrees) before.
ink_difference() {
  convert "$1" -colorspace Gray -rotate "${3:-0}" -threshold 60% \
          "$2" -colorspace Gray -threshold 60% -compose difference -composite -format '%[fx:mean]' info:
}

# Fails unless a printed side looks like its preview (the card images show
# both sides as a person sees them).
expect_like_preview() {
  local image=$1 preview=$2 rotate=${3:-0} d
  [ -s "$image" ] || e2e_fail "no card image $image"
  d=$(ink_difference "$image" "$preview" "$rotate")
  awk -v d="$d" 'BEGIN { exit !(d < 0.005) }' || e2e_fail "$image differs from $preview in $d of its pixels"
}

# Fails unless IMAGE is a card that got no ink.
expect_blank() {
  local m
  [ -s "$1" ] || e2e_fail "no card image $1"
  m=$(convert "$1" -colorspace Gray -format '%[fx:minima]' info:)
  awk -v m="$m" 'BEGIN { exit !(m > 0.99) }' || e2e_fail "$1 should be a blank card (darkest $m)"
}

# Mean grey (0 black, 1 white) of a region WxH+X+Y of an image.
region_mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

# The sample member card's front: the photo and the name are inked where the
# layout puts them and the margin below the name is white (card dots).
expect_member_card_front() {
  local photo name blank
  photo=$(region_mean "$1" 200x300+60+160)
  name=$(region_mean "$1" 400x40+380+190)
  blank=$(region_mean "$1" 300x40+380+500)
  awk -v p="$photo" -v n="$name" -v b="$blank" 'BEGIN { exit !(p < 0.9 && n < 0.9 && b > 0.97) }' ||
    e2e_fail "$1 does not match the layout (photo $photo, name $name, margin $blank)"
}

# Lowercase hex of a text, as the emulator's records show bytes.
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# Fails unless a card's encoding record holds the sample card's two tracks.
expect_member_card_tracks() {
  local record=$1
  [ -s "$record" ] || e2e_fail "no encoding record $record"
  grep -q "\"hex\": \"$(hex 'LOVELACE ADA 0042')\"" "$record" || e2e_fail "$record lacks track 1 of the layout"
  grep -q "\"hex\": \"$(hex '42001815121')\"" "$record" || e2e_fail "$record lacks track 2 of the layout"
  [ "$(grep -o '"hex"' "$record" | wc -l)" -eq 2 ] || e2e_fail "$record holds other tracks than the layout's"
}
