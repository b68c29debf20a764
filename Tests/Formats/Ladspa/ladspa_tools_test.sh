#!/usr/bin/env bash
# The LADSPA plug-in as LADSPA's own tools see it: analyseplugin lists its ports, hints and
# defaults; no other LADSPA plug-in on this machine has its unique ID; applyplugin renders the
# renderer's output with the VST3, bit for bit at 16 bits; switched off, or at amount 0, it
# gives the input back.
# Usage: Tests/Formats/Ladspa/ladspa_tools_test.sh LADSPA_BINARY RENDERER VST3_BUNDLE
set -euo pipefail
plugin="$(realpath "$1")"
renderer="$(realpath "$2")"
vst3="$(realpath "$3")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0
check() { if "$@"; then passes=$((passes + 1)); else echo "ladspa tools test FAILED: $*" >&2; failures=$((failures + 1)); fi; }
step() { echo "ladspa tools test: $*"; }
differ() { ! cmp -s "$1" "$2"; }

step "analyseplugin $plugin"
analysis=$(analyseplugin "$plugin")
sed 's/^/  /' <<<"$analysis"
field() { sed -n "s/^$1: *//p" <<<"$analysis"; }
check [ "$(field 'Plugin Name')" = '"Tavimore"' ]
check [ "$(field 'Plugin Label')" = '"tavimore"' ]
check [ "$(field 'Maker')" = '"Quorvane"' ]
check [ "$(field Copyright)" = '"Copyright 2026 Quorvane, AGPL-3"' ]
check [ "$(field 'Environment')" = "Normal or Hard Real-Time" ]
# The ports in order, with their hints and defaults, as analyseplugin prints them.
ports=$(sed -n '/^Ports:/,$p' <<<"$analysis" | sed 's/^Ports://; s/^[[:space:]]*//')
expected_ports='"In Left" input, audio
"In Right" input, audio
"Out Left" output, audio
"Out Right" output, audio
"Enable" input, control, toggled, default 1
"HPF" input, control, 0 to 1, default 0'
if [ "$ports" = "$expected_ports" ]; then passes=$((passes + 1)); else diff <(echo "$expected_ports") <(echo "$ports") || true; check false; fi

# The entry point is all the binary exports.
check [ "$(nm -D --defined-only "$plugin" | awk '{ print $3 }')" = ladspa_descriptor ]

# The unique ID is not registered anywhere; no other LADSPA plug-in installed here may use it.
id=$(field 'Plugin Unique ID')
step "unique ID $id against every other LADSPA plug-in on this machine"
others=0
for dir in /usr/lib/ladspa /usr/local/lib/ladspa /usr/lib/*-linux-gnu/ladspa /usr/lib/*-linux-gnu/lmms/ladspa "$HOME/.ladspa"; do
    [ -d "$dir" ] || continue
    listing=$(LADSPA_PATH="$dir" listplugins 2>/dev/null || true)
    others=$((others + $(grep -c '([0-9]*/' <<<"$listing" || true)))
    # Lines "	Name (ID/label)"; our own copies have the label tavimore.
    clash=$(grep -E "\\($id/" <<<"$listing" | grep -v "($id/tavimore)" || true)
    [ -z "$clash" ] || { echo "  $dir: $clash"; check false; }
done
echo "  $others plug-ins listed"

step "applyplugin at HPF 0.5 against the renderer with the VST3"
# 16-bit samples (k / 32768 as floats): the input is the same for both, and none is so small
# that the effect's flush of tiny values would change it.
sox -R -n -r 48000 -c 2 -b 16 "$tmp/in16.wav" synth 3 pinknoise vol 0.5 synth 3 sine 440 vol 0.3
sox "$tmp/in16.wav" -e floating-point -b 32 "$tmp/in.wav"
# applyplugin writes 16-bit WAV only. The renderer writes floats, which go through applyplugin
# with the SDK's stereo amplifier at gain 1 (a float times 1 is the float): both outputs are
# then quantised by applyplugin's own conversion, and the floats behind them must be the same.
applyplugin "$tmp/in.wav" "$tmp/ladspa.wav" "$plugin" tavimore 1 0.5 >/dev/null
"$renderer" "$tmp/in.wav" "$tmp/vst3-float.wav" --amount 0.5 --plugin "$vst3" >/dev/null
applyplugin "$tmp/vst3-float.wav" "$tmp/vst3.wav" /usr/lib/ladspa/amp.so amp_stereo 1 >/dev/null
# The renderer's own 16-bit output quantises the same way (measured: no sample differs).
"$renderer" "$tmp/in.wav" "$tmp/vst3-16.wav" --amount 0.5 --bits 16 --plugin "$vst3" >/dev/null
for f in ladspa vst3 vst3-16 in16; do sox "$tmp/$f.wav" -t s16 "$tmp/$f.raw"; done
check cmp "$tmp/ladspa.raw" "$tmp/vst3.raw"
check cmp "$tmp/ladspa.raw" "$tmp/vst3-16.raw"
check [ "$(stat -c %s "$tmp/ladspa.raw")" = "$(stat -c %s "$tmp/in16.raw")" ]
check differ "$tmp/ladspa.raw" "$tmp/in16.raw"

step "switched off, or at amount 0, the input comes back"
for controls in "0 0.5" "1 0"; do
    applyplugin "$tmp/in.wav" "$tmp/back.wav" "$plugin" tavimore $controls >/dev/null
    sox "$tmp/back.wav" -t s16 "$tmp/back.raw"
    check cmp "$tmp/back.raw" "$tmp/in16.raw"
done

echo "ladspa tools: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
