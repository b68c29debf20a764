#!/usr/bin/env bash
# The LV2 bundle as LV2's own tools see it: lv2_validate, lilv's lv2info, sord's sordi, lv2apply
# rendering the same bits as the renderer with the VST3, and jalv running it on a JACK server of
# its own.
# Usage: Tests/Formats/Lv2/lv2_tools_test.sh LV2_BUNDLE RENDERER VST3_BUNDLE
set -euo pipefail
bundle="$(realpath "$1")"
renderer="$(realpath "$2")"
vst3="$(realpath "$3")"
uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$bundle/manifest.ttl" | head -n 1)"
tmp="$(mktemp -d)"
jackd_pid=""
cleanup() {
    [ -z "$jackd_pid" ] || { kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; }
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
passes=0
differ() { ! cmp -s "$1" "$2"; }
check() { if "$@"; then passes=$((passes + 1)); else echo "lv2 tools test FAILED: $*" >&2; failures=$((failures + 1)); fi; }
step() { echo "lv2 tools test: $*"; }

# Only this bundle on the LV2 path.
mkdir -p "$tmp/lv2"
ln -s "$bundle" "$tmp/lv2/Tavimore.lv2"
export LV2_PATH="$tmp/lv2"

step "lv2_validate"
validation=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
echo "$validation" | tail -n 1 | sed 's/^/  /'
check grep -q '^Found 0 errors' <<<"$validation"

step "lv2info: $uri"
info=$(lv2info "$uri")
field() { sed -n "s/^[[:space:]]*$1:[[:space:]]*//p" <<<"$info" | head -n 1; }
check [ "$(field Name)" = "Tavimore" ]
check [ "$(field Author)" = "Quorvane" ]
check [ "$(grep -c 'lv2core#AudioPort' <<<"$info")" = 4 ]
check [ "$(grep -c 'lv2core#ControlPort' <<<"$info")" = 2 ]
# Each control port's symbol, name, range and default, in port order.
controls=$(awk '/Symbol:|Name:|Minimum:|Maximum:|Default:/ { print $2 }' <<<"$info" | tail -n 10 | paste -sd' ')
check [ "$controls" = "dbEnable Enable 0.000000 1.000000 1.000000 dbMain HPF 0.000000 1.000000 0.000000" ]
check grep -q 'lv2core#toggled' <<<"$info"
# The Enable port, and it alone, is designated as the plug-in's enable switch (lv2:enabled), so
# hosts with a bypass switch of their own (Ardour's, Zynthian's) work it instead.
port4=$(awk '/^[[:space:]]*Port 4:/ { on = 1; next } /^[[:space:]]*Port [0-9]+:/ { on = 0 } on' <<<"$info")
echo "  port 4: $(grep -E 'Symbol:|Designation:' <<<"$port4" | awk '{ print $2 }' | paste -sd' ')"
check grep -q '^[[:space:]]*Designation:[[:space:]]*http://lv2plug.in/ns/lv2core#enabled$' <<<"$port4"
check [ "$(grep -c 'lv2core#enabled' <<<"$info")" = 1 ]

step "sordi: the statements of Tavimore.ttl"
triples=$(sordi -o ntriples "$bundle/Tavimore.ttl" "file://$bundle/Tavimore.ttl")
lv2core="http://lv2plug.in/ns/lv2core#"
# The one port designated lv2:enabled is the one with symbol dbEnable and index 4.
designated=$(awk -v p="<${lv2core}designation>" -v o="<${lv2core}enabled>" '$2 == p && $3 == o { print $1 }' <<<"$triples")
echo "  designated lv2:enabled: ${designated:-none}"
check [ "$(wc -w <<<"$designated")" = 1 ]
check grep -qxF "$designated <${lv2core}symbol> \"dbEnable\" ." <<<"$triples"
check grep -qE "^$designated <${lv2core}index> \"4\"(\^\^<[^>]*>)? \.\$" <<<"$triples"

step "lv2apply with dbMain 0.5 against the renderer with the VST3"
sox -n -r 48000 -c 2 -b 32 -e floating-point "$tmp/in.wav" synth 3 pinknoise vol 0.5 synth 3 sine 440 vol 0.3
lv2apply -i "$tmp/in.wav" -o "$tmp/lv2apply.wav" -c dbMain 0.5 "$uri"
"$renderer" "$tmp/in.wav" "$tmp/vst3.wav" --amount 0.5 --plugin "$vst3" >/dev/null
# The samples, whatever each writer puts in its header.
for f in lv2apply vst3 in; do sox "$tmp/$f.wav" -t f32 "$tmp/$f.raw"; done
check cmp "$tmp/lv2apply.raw" "$tmp/vst3.raw"
check differ "$tmp/lv2apply.raw" "$tmp/in.raw"

step "jalv on a JACK dummy server"
export JACK_DEFAULT_SERVER="tavimore-test-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 512 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
check timeout 60 jack_wait -w
# jalv reads commands until its input ends: set both controls, wait until its ports are on the
# server (it is running the plug-in then), and print the controls back.
{
    printf 'dbMain = 0.25\ndbEnable = 0\n'
    for _ in $(seq 1 600); do
        jack_lsp 2>/dev/null | grep -q '^tavimore:out_right$' && break
        sleep 0.1
    done
    jack_lsp 2>/dev/null | grep '^tavimore:' | paste -sd' ' >"$tmp/ports" || true
    printf 'controls\n'
} | timeout 120 jalv -n tavimore "$uri" >"$tmp/jalv.log" 2>&1 || true
echo "  ports: $(cat "$tmp/ports")"
sed 's/^/  jalv: /' "$tmp/jalv.log"; echo
check [ "$(cat "$tmp/ports")" = "tavimore:in_left tavimore:in_right tavimore:out_left tavimore:out_right" ]
check grep -q "^Plugin: *$uri\$" "$tmp/jalv.log"
# The last values it prints are the ones set (each line may carry jalv's prompt).
values=$(sed 's/^> //' "$tmp/jalv.log" | grep -E '^db(Enable|Main) = ' | tail -n 2 | sort | paste -sd' ')
check [ "$values" = "dbEnable = 0.000000 dbMain = 0.250000" ]

echo "lv2 tools: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
