#!/usr/bin/env bash
# The LADSPA plug-in inside LMMS 1.2.2, from its command line: a project with one sample track
# and Tavimore on the track's effect chain renders, and its output is compared with the
# renderer's output with the VST3 at the same amount: the widening (how much the side channel
# grows) must be the same, and the figures of how close the samples come are printed.
# Usage: Tests/Formats/Ladspa/lmms_test.sh LADSPA_BINARY RENDERER VST3_BUNDLE
set -euo pipefail
plugin="$(realpath "$1")"
renderer="$(realpath "$2")"
vst3="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
step() { echo "lmms test: $*"; }

# This binary on LMMS's LADSPA path under a name of its own (LMMS names a plug-in by its file's
# name and label, and also looks in the system's folders, where an installed copy may be), and a
# home of its own, so no configuration or ~/.ladspa of the user's comes in.
mkdir -p "$tmp/ladspa" "$tmp/home"
ln -s "$plugin" "$tmp/ladspa/TavimoreUnderTest.so"
export LADSPA_PATH="$tmp/ladspa" HOME="$tmp/home" QT_QPA_PLATFORM=offscreen

amount=0.5
rate=44100
# About three seconds of a centred tone over noise that differs between the channels; 16-bit
# values as floats, so that no sample is small enough for the effect's flush of tiny values.
# LMMS plays a sample in periods of 256 frames and leaves out the last period it would play
# (the part of one the file ends in, or a whole one), so the file is a whole number of periods
# long and ends with one period of silence.
frames=$((517 * 256))
sox -R -r "$rate" -n -r "$rate" -c 2 -b 16 "$tmp/in16.wav" synth "${frames}s" pinknoise brownnoise vol 0.3 synth "${frames}s" sine mix 440 vol 0.6
sox "$tmp/in16.wav" -e floating-point -b 32 "$tmp/in.wav" pad 0 256s

# Two bars at 120 beats a minute (4 s, 192 ticks a bar): the clip plays the whole file.
ticks=384
cat >"$tmp/widen.mmp" <<PROJECT
<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project version="20" creator="LMMS" creatorversion="1.2.2" type="song">
  <head bpm="120" mastervol="100" masterpitch="0" timesig_numerator="4" timesig_denominator="4"/>
  <song>
    <trackcontainer type="song">
      <track type="2" name="Sample track" muted="0" solo="0">
        <sampletrack vol="100" pan="0" fxch="0">
          <fxchain enabled="1" numofeffects="1">
            <effect name="ladspaeffect" on="1" wet="1" gate="0" autoquit="1">
              <ladspacontrols ports="2" port04="1" port05="$amount"/>
              <key>
                <attribute name="file" value="TavimoreUnderTest"/>
                <attribute name="plugin" value="tavimore"/>
              </key>
            </effect>
          </fxchain>
        </sampletrack>
        <sampletco pos="0" len="$ticks" muted="0" src="$tmp/in.wav"/>
      </track>
    </trackcontainer>
    <fxmixer>
      <fxchannel num="0" name="Master" volume="1" muted="0" soloed="0">
        <fxchain enabled="0" numofeffects="0"/>
      </fxchannel>
    </fxmixer>
  </song>
</lmms-project>
PROJECT

step "lmms render (32-bit float, $rate Hz, no oversampling)"
# Bounded against a hang only.
timeout 300 lmms --allowroot render "$tmp/widen.mmp" -o "$tmp/lmms.wav" -f wav -a -s "$rate" -x 1 \
    >"$tmp/lmms.log" 2>&1 || { cat "$tmp/lmms.log"; echo "lmms test FAILED: lmms did not render" >&2; exit 1; }
tail -n 3 "$tmp/lmms.log" | sed 's/^/  lmms: /'

step "the renderer with the VST3 at amount $amount"
"$renderer" "$tmp/in.wav" "$tmp/vst3.wav" --amount "$amount" --plugin "$vst3" >/dev/null

for f in in lmms vst3; do sox "$tmp/$f.wav" -t f32 "$tmp/$f.raw"; done
python3 "$here/lmms_compare.py" "$tmp/in.raw" "$tmp/vst3.raw" "$tmp/lmms.raw"
