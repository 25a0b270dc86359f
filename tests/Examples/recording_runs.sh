#!/usr/bin/env bash
# Records rushes with the example host (320x240 window on a virtual display, lavapipe, "Core/Reelwright/EnableVideo"
# on) and checks the files against ffmpeg, ffprobe and ImageMagick:
#   - a 3 s rush of an overlay whose every byte is known (gradients under a 64-pixel checkerboard): a VP9 IVF file of
#     90 +- 3 frames at 30/1, yuv420p, studio range, BT.709, whose header count, records, the recorder's own count and
#     ffprobe's agree, whose timestamps follow each other, that ffmpeg decodes without a complaint, no ".part" left, and
#     an assemble script that makes a webm of it; each decoded frame is within 35 dB (PSNR) of a screenshot of the same
#     run, and the luma planes within 45 dB of that screenshot converted as BT.709 studio range;
#   - a 2 s rush of four clear colours, 0.5 s each: the decoded centres go through the four in order, each within 3/255
#     of the screenshot taken in the middle of its period (BT.601 or swapped red and blue would miss by far more).
#   recording_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" ffmpeg ffprobe compare python3 Xvfb
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

width=320
height=240

# The captures directory of a run.
captures () { echo "$home/$1/.local/share/example.ovalis.examplehost/captures"; }

# One run in a home of its own: video recording on, a 320x240 window.
record () { # record NAME ARGUMENTS...: the run's output in $home/NAME.txt
    local name="$1"
    shift
    mkdir -p "$home/$name/.config/example.ovalis.examplehost"
    printf '{"Core":{"Reelwright":{"EnableVideo":true},"Video":{"Window":{"Width":%d,"Height":%d}}}}\n' "$width" "$height" \
        >"$home/$name/.config/example.ovalis.examplehost/settings.json"
    local started=$SECONDS
    HOME="$home/$name" timeout 60 "$host" "$@" >"$home/$name.txt" 2>&1 || { cat "$home/$name.txt" >&2; fail "$name: the host failed"; }
    [ $((SECONDS - started)) -le 20 ] || fail "$name: the run took $((SECONDS - started)) s"
}

# The one rush of a run, checked as a file; prints its frame count.
check_rush () { # check_rush NAME
    local name="$1" directory files
    directory="$(captures "$1")"
    files=("$directory"/*.ivf)
    [ "${#files[@]}" = 1 ] && [ -f "${files[0]}" ] || fail "$name: not one IVF file in $(ls "$directory")"
    ! ls "$directory" | grep -q -F ".part" || fail "$name: a .part file is left"
    local rush="${files[0]}"

    local stream
    stream="$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,r_frame_rate,pix_fmt,color_range,color_space,nb_read_frames -of default=nw=1 "$rush")"
    local expected
    for expected in codec_name=vp9 width=$width height=$height r_frame_rate=30/1 pix_fmt=yuv420p color_range=tv color_space=bt709; do
        grep -q -x -F "$expected" <<<"$stream" || fail "$name: ffprobe does not read $expected in: $stream"
    done
    local probed
    probed="$(sed -n 's/^nb_read_frames=//p' <<<"$stream")"

    # The header's count (bytes 24-27) and the frame records, read as the container defines them.
    local layout
    layout="$(python3 - "$rush" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:4] != b"DKIF" or len(data) < 32:
    sys.exit("not an IVF file")
count, = struct.unpack_from("<I", data, 24)
offset, stamps = 32, []
while offset < len(data):
    if offset + 12 > len(data):
        sys.exit("a truncated frame header at %d" % offset)
    size, stamp = struct.unpack_from("<IQ", data, offset)
    offset += 12 + size
    if offset > len(data):
        sys.exit("a truncated frame at record %d" % len(stamps))
    stamps.append(stamp)
gaps = [i for i in range(1, len(stamps)) if stamps[i] != stamps[i - 1] + 1]
print(count, len(stamps), "contiguous" if not gaps else "gap after record %d" % gaps[0])
PYTHON
)" || fail "$name: $layout"
    read -r header records contiguity <<<"$layout"
    [ "$header" = "$probed" ] && [ "$records" = "$probed" ] || fail "$name: header $header, records $records, ffprobe $probed"
    [ "$contiguity" = "contiguous" ] || fail "$name: timestamps with a $layout"
    grep -q -F "Encoding session finalized: $records frames written to $rush (" "$home/$name.txt" || fail "$name: the recorder's count is not $records"

    [ -z "$(ffmpeg -nostdin -v error -xerror -i "$rush" -f null - 2>&1)" ] || fail "$name: ffmpeg complains decoding it"
    echo "$records"
}

# The screenshot a run printed for that time.
screenshot () { # screenshot NAME SECONDS
    local path
    path="$(sed -n "s/^Screenshot at $2 s: //p" "$home/$1.txt")"
    [ -f "$path" ] || fail "$1: no screenshot at $2 s"
    echo "$path"
}

# 0. Without "Core/Reelwright/EnableVideo" nothing records: the console's toggle is refused (the run, whose command
# failed, ends with 1) and nothing is written.
mkdir -p "$home/disabled"
status=0
HOME="$home/disabled" timeout 60 "$host" --window-less --run-for 0 --command 'Core.toggleRecording()' >"$home/disabled.txt" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$home/disabled.txt" >&2; fail "disabled: the host ended with $status, not 1 for its refused command"; }
grep -q -F "Unable to start the recording ! No recorder enabled!" "$home/disabled.txt" || fail "disabled: the toggle was not refused with its reason"
grep -q -F "No recorder enabled!" "$home/disabled.txt" || fail "disabled: no warning that no recorder is enabled"
[ -z "$(ls -A "$(captures disabled)" 2>/dev/null)" ] || fail "disabled: files were written: $(ls "$(captures disabled)")"

# 1. The known pattern, 3 s.
record pattern --record-for 3 --video-pattern --screenshot-at 1.5
frames="$(check_rush pattern)"
[ "$frames" -ge 87 ] && [ "$frames" -le 93 ] || fail "pattern: $frames frames for 3 s at 30/1"
rush="$(echo "$(captures pattern)"/*.ivf)"
shot="$(screenshot pattern 1.5)"

# The screenshot is the pattern (computed here): the run showed what the video must hold.
ffmpeg -nostdin -v error -i "$shot" -f rawvideo -pix_fmt rgb24 "$home/shot.rgb"
python3 - "$home/shot.rgb" "$width" "$height" <<'PYTHON' || fail "pattern: the screenshot is not the pattern"
import sys
data, width, height = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3])
worst = 0
for y in range(height):
    for x in range(width):
        expected = (((x // 64 + y // 64) % 2) * 255, y * 255 // (height - 1), x * 255 // (width - 1))
        pixel = data[(y * width + x) * 3:(y * width + x) * 3 + 3]
        worst = max(worst, max(abs(pixel[c] - expected[c]) for c in range(3)))
if worst > 1:
    sys.exit("a pixel is off by %d" % worst)
PYTHON

# Each frame decoded as BT.709 studio range against the screenshot.
mkdir "$home/decoded"
ffmpeg -nostdin -v error -i "$rush" -vf "scale=in_color_matrix=bt709:in_range=tv,format=rgb24" "$home/decoded/%03d.png"
[ "$(ls "$home/decoded" | wc -l)" = "$frames" ] || fail "pattern: $(ls "$home/decoded" | wc -l) PNGs for $frames frames"
# compare prints the PSNR on its error stream ("inf" for identical images) and fails when the images differ.
printf '%s\n' "$home"/decoded/*.png | xargs -P 3 -I '{}' sh -c \
    'echo "$(basename "$1") $( (compare -metric PSNR "$1" "$2" null: 2>&1 >/dev/null || true) | cut -d" " -f1)"' sh '{}' "$shot" >"$home/compare.txt"
python3 - "$home/compare.txt" <<'PYTHON' || fail "pattern: a decoded frame is not within 35 dB of the screenshot"
import sys
values = {name: float(value) for name, value in (line.split() for line in open(sys.argv[1]))}
print("pattern: %d frames, the worst at %.1f dB (RGB) of the screenshot" % (len(values), min(values.values())))
below = sorted(name for name, value in values.items() if value < 35)
if below:
    sys.exit("below 35 dB: %s" % below)
PYTHON

# The luma planes against the screenshot converted as BT.709 studio range, frame by frame.
ffmpeg -nostdin -v error -i "$rush" -loop 1 -i "$shot" -filter_complex \
    "[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[reference];[0:v][reference]psnr=stats_file=$home/psnr.txt:shortest=1" \
    -f null - || fail "pattern: the psnr comparison did not run"
python3 - "$home/psnr.txt" "$frames" <<'PYTHON' || fail "pattern: the luma is not within 45 dB of the screenshot"
import sys
values = [float(field.split(":")[1]) for line in open(sys.argv[1]) for field in line.split() if field.startswith("psnr_y:")]
if len(values) != int(sys.argv[2]):
    sys.exit("%d frames compared" % len(values))
print("pattern: luma at %.1f dB of the screenshot at worst" % min(values))
if min(values) < 45:
    sys.exit("a frame's luma is at %.1f dB" % min(values))
PYTHON

# The assemble script written beside the rush makes a webm of the same frames.
scripts=("$(captures pattern)"/*_assemble.sh)
[ -x "${scripts[0]}" ] || fail "pattern: no executable assemble script"
(bash "${scripts[0]}" >/dev/null 2>&1 </dev/null) || fail "pattern: the assemble script failed"
webm="${rush%.ivf}.webm"
[ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$webm")" = "vp9,$frames" ] || fail "pattern: the assembled webm does not hold the $frames frames"

# 2. Four clear colours, 0.5 s each, with a screenshot in the middle of each period.
colours=(200,40,40 40,180,60 50,60,210 230,200,40)
record colours --record-for 2 \
    --clear-colour "0:${colours[0]}" --clear-colour "0.5:${colours[1]}" --clear-colour "1:${colours[2]}" --clear-colour "1.5:${colours[3]}" \
    --screenshot-at 0.25 --screenshot-at 0.75 --screenshot-at 1.25 --screenshot-at 1.75
frames="$(check_rush colours)"
[ "$frames" -ge 57 ] && [ "$frames" -le 63 ] || fail "colours: $frames frames for 2 s at 30/1"
rush="$(echo "$(captures colours)"/*.ivf)"
references=()
for seconds in 0.25 0.75 1.25 1.75; do
    shot="$(screenshot colours "$seconds")"
    references+=("$(ffmpeg -nostdin -v error -i "$shot" -vf "crop=2:2:$((width / 2 - 1)):$((height / 2 - 1))" -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -w3 | head -n 1 | xargs | tr ' ' ',')")
done
for index in 0 1 2 3; do
    [ "${references[$index]}" = "${colours[$index]}" ] || fail "colours: the screenshot of colour $index is ${references[$index]}, not ${colours[$index]}"
done
ffmpeg -nostdin -v error -i "$rush" -vf "scale=in_color_matrix=bt709:in_range=tv,crop=2:2:$((width / 2 - 1)):$((height / 2 - 1))" \
    -f rawvideo -pix_fmt rgb24 "$home/centres.rgb"
python3 - "$home/centres.rgb" "$frames" "${references[@]}" <<'PYTHON' || fail "colours: the decoded centres do not follow the screenshots"
import sys
data, frames = open(sys.argv[1], "rb").read(), int(sys.argv[2])
references = [tuple(int(v) for v in text.split(",")) for text in sys.argv[3:]]
if len(data) != frames * 12:
    sys.exit("%d bytes of centres for %d frames" % (len(data), frames))
# Each frame's top-left centre pixel goes to the reference it is within 3 of (frames at a switch may be neither).
shown = []
for frame in range(frames):
    pixel = data[frame * 12:frame * 12 + 3]
    matches = [i for i, reference in enumerate(references) if max(abs(pixel[c] - reference[c]) for c in range(3)) <= 3]
    shown.append(matches[0] if matches else None)
order = [i for i in shown if i is not None]
if sorted(order) != order or set(order) != {0, 1, 2, 3}:
    sys.exit("frames show %s" % shown)
# The rush begins with the first colour and ends with the last; each colour lasts; a switch leaves few frames unmatched.
# (A colour may show later than its slot: a frame the renderer did not present in time is filled by the previous one.)
if shown[0] != 0 or shown[-1] != 3:
    sys.exit("the rush runs from %s to %s: %s" % (shown[0], shown[-1], shown))
short = [index for index in range(4) if order.count(index) < 3]
if short:
    sys.exit("colours %s last less than 3 frames: %s" % (short, shown))
if shown.count(None) > 4:
    sys.exit("%d frames match no colour: %s" % (shown.count(None), shown))
print("colours: %s" % " ".join("%d x %d" % (index, order.count(index)) for index in range(4)))
PYTHON

echo "recording runs: all checks passed"
