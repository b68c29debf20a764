#!/usr/bin/env python3
"""Runs the built Tavimore.vst3 or Tavimore.lv2 inside Ardour 7, headless, and checks what comes out.

Usage: run.py BUNDLE RENDERER [--vst3 VST3] [--keep]

  BUNDLE    the built Tavimore.vst3 or Tavimore.lv2 (its name's ending says which)
  RENDERER  the built tavimore-render, which renders the same file and settings through the
            VST3 outside Ardour; Ardour's results must match it sample for sample
  --vst3    the VST3 bundle the renderer uses; needed with an LV2 BUNDLE (whose output is
            bit-identical to the VST3's), and by default the VST3 BUNDLE itself
  --keep    keep the temporary folder (it is always kept when a check fails)

Everything happens under a fresh temporary folder that stands in for HOME, XDG_CONFIG_HOME and
XDG_CACHE_HOME, so nothing of the user's Ardour set-up is read or changed. Steps:

  1. VST3: copy the bundle into that HOME's ~/.vst3 (on Linux Ardour searches ~/.vst3,
     /usr/local/lib/vst3 and /usr/lib/vst3) and index it with Ardour's VST3 scanner, which
     writes its cache to $XDG_CACHE_HOME/ardour7/vst/; Ardour lists only cached VST3 plug-ins.
     LV2: copy the bundle into that HOME's ~/.lv2; no scanner, Ardour reads the LV2 path
     itself. In both, LV2_PATH is that ~/.lv2 plus LV2's own core description (for plug-in
     classes), so no LV2 bundle installed on the machine (an installed Tavimore package's
     included) is seen; each Ardour step reports the plug-in binaries it has mapped, which
     must be the copy in the private HOME and nothing else;
  2. write a stereo test file (noise plus a centred tone, then a stretch of values too small
     for the plug-in to keep), 48 kHz, 32-bit float;
  3. create a session (create_session.lua): tracks "Fixed", "Stepped" and "Off", each with
     Tavimore before the fader and a placeholder region as long as the file; point the
     placeholder's sources at the test file in the saved session XML;
  4. set the parameters (render_session.lua): Fixed HPF 0.637 on, Stepped HPF automated in
     steps 0 / 0.25 / 0.5 / 0.75 / 1 on, Off HPF 0.9 with Enable off; bounce each track at the
     plug-in (and once more through the fader) and save;
  5. reopen the session (reload_session.lua), read the parameters back, bounce again; switch
     "Fixed" off and on again with Ardour's own enable switch (its bypass button), then play
     Enable automation on it (off from frame 100000), bouncing after each; switch "Off" on with
     Ardour's switch, then with its Enable parameter, and bounce it after each, to hear its
     restored HPF;
  6. LV2 only, before steps 3 to 5, a session as saved before the LV2's Enable port was
     designated as its enable switch: a copy of the bundle less that line of Tavimore.ttl
     takes the bundle's place in ~/.lv2, steps 3 and 4 make a second session with it, with
     "Fixed" switched off by Ardour's switch before saving; then the bundle itself goes back,
     and after step 5 this session is reopened with it as in step 5;
  7. compare, exactly: the bounces against tavimore-render and against a plain Python
     statement of the arithmetic (reference.py), the reloaded values and bounces against the
     ones from before the save, what Ardour shows of its switch against what is expected of it.

What Ardour 7.3 does that shapes this test:
  - its Lua has no way to import a file, hence the placeholder: a bounce of the empty track
    makes Ardour write every Source, Region and Playlist entry itself, and only the two
    sources' file name and channel are changed afterwards (an absolute name is how Ardour
    records a file used in place);
  - regions get short fades by default, and plug-in automation is kept in music time by
    default (points would move in the round trip through beats); the scripts turn both off;
  - a bounce runs the track in blocks of 8192 frames from frame 0; every HPF step point lies
    inside a block, off its edges. For a VST3, Ardour passes a parameter change to the plug-in
    with its offset inside the block (a point on a block's last edge included); the plug-in,
    like any built on the framework, applies the last change of a block from the block's
    first frame, so a step sounds up to 8192 frames before its point. For an LV2, Ardour
    splits the block at each automation point and runs the plug-in on each part with the
    ports set, and the plug-in reads its ports at the start of each run, so a step sounds
    exactly from its point's frame. The test measures where each step took effect and checks
    every frame against that;
  - Ardour's parameter indices are 0 Enable and 1 HPF in both formats (the VST3 has the
    framework's Bypass third; the LV2's are its control ports 4 and 5), each with its own
    automation lane, saved as "parameter-PORT", Enable's included;
  - Ardour's enable switch (the bypass button; Lua proc:to_insert():enable() and enabled())
    works the plug-in's designated enable control where there is one. The LV2's Enable port is
    designated (lv2:designation lv2:enabled): enable(false) sets it to 0, enable(true) to 1
    (and activates the processor if it was deactivated), the processor stays active, and the
    button shows the port, so "Off" shows as switched off; the session records only the port's
    value (dbEnable 0, active="1"). The VST3's is the framework's Bypass: the switch sets Bypass
    1/0, leaves Enable as it is (the framework passes the input through while bypassed), and
    "Off" shows as on. Enable automation plays either way. proc:deactivate() is Ardour's own
    bypass, which no plug-in control sees (the processor is not run, the input passes);
    Processor has no enable() in Lua. Before the designation the LV2 had no such control:
    the button followed the processor's activity, so "Off" showed as on, and the switch
    deactivated the processor (saved active="0", Enable left at 1). Such a session reopens
    with its values; a processor saved deactivated stays so (the button shows it off) until
    the switch, which then activates it and sets Enable;
  - for a VST3, Ardour shows the values it sent until the session is reloaded, and then the
    plug-in's own: HPF 0.9 reads back as 0.90000004, the plug-in's 0.001-step value
    (900 x 0.001f). For an LV2, Ardour holds each control port's value itself, a float, and
    saves it with 17 digits; HPF 0.9 reads back as float(0.9) = 0.89999998, before and after
    the reload (the plug-in still snaps it to 0.90000004 inside, so the sound is the VST3's);
  - the engine runs on the "None (Dummy)" backend; no display is needed (DISPLAY is unset);
  - on a busy machine Ardour sometimes aborts or hangs by itself, with no plug-in loaded too;
    each step of Ardour's (the scanner and the three session scripts) is bounded in time and,
    when it ends by a signal or hangs, run again from the files it started from, up to three
    tries in all, each retry printed. A crash of the plug-in happens on every try and fails.

Prints each check and exits 1 when any fails (2 when the set-up itself fails).
"""

import argparse
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import reference  # noqa: E402
import wavfile  # noqa: E402

RATE = 48000
FRAMES = 4 * RATE
SESSION = "tavimore-test"
# Seconds for one run of an Ardour program (scanner or session script) or of the renderer. A
# step takes 1 to 5 s here, on a loaded machine too; the bound only ends a hang.
TIMEOUT = 180
# Ardour 7.3 itself sometimes aborts ("double free or corruption", a segfault) or hangs in a
# session export on a busy machine, with no plug-in loaded as well. A step of Ardour's that
# ends by a signal or hangs is run again from where it started, up to this many tries in all.
# A crash of the plug-in repeats on every try and still fails the step; Ardour's chance aborts
# do not. A step that exits with an error status is not tried again.
TRIES = 3

ARDOUR_LUA = "ardour7-lua"
ARDOUR_LIBS = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIBS, "ardour-vst3-scanner")

LV2_URI = "https://www.quorvane.com/plugins/tavimore"
# LV2's own description of its plug-in classes (Debian package lv2-dev), so that Ardour can tell
# what kind of plug-in an LV2 is; a description only, no plug-in.
LV2_CORE = "/usr/lib/lv2/core.lv2"

FIXED_HPF = 0.637
OFF_HPF = 0.9
STEPS = [0.0, 0.25, 0.5, 0.75, 1.0]

# HPF steps every 0.8 s, each point inside a bounce block (k x 38400 is 4.69, 9.38, 14.06 and
# 18.75 blocks); through the VST3 each may take effect up to one bounce block early, through the
# LV2 exactly at its point (see above).
STEP_FRAMES = 38400
BOUNCE_BLOCK = 8192
# Where the Enable automation played after reloading switches "Fixed" off: inside a bounce block
# too (12 x 8192 + 1696).
ENABLE_OFF_AT = 100000

# The line of the LV2's description that designates its Enable port as the plug-in's enable
# switch; the copy of the bundle "as it was before" lacks it.
ENABLED_DESIGNATION = "        lv2:designation lv2:enabled ;\n"

TRACKS = ("Fixed", "Stepped", "Off")


class SetupError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Reporting

class Checks:
    def __init__(self):
        self.total = 0
        self.failed = []

    def check(self, name, ok, detail):
        self.total += 1
        print(f"  [{'ok' if ok else 'FAIL'}] {name}: {detail}", flush=True)
        if not ok:
            self.failed.append(name)
        return ok


def step(message):
    print(f"-- {message}", flush=True)


def compare(got, want, start=0, end=None):
    """Compares two lists of channels over frames [start, end). Returns (ok, description)."""
    if len(got) != len(want):
        return False, f"{len(got)} channels, expected {len(want)}"
    for g, w in zip(got, want):
        if len(g) != len(w):
            return False, f"{len(g)} frames, expected {len(w)}"
    end = len(want[0]) if end is None else end
    mismatches = 0
    max_diff = 0.0
    first = None
    for c, (g, w) in enumerate(zip(got, want)):
        for n in range(start, end):
            if g[n] != w[n]:
                mismatches += 1
                diff = abs(g[n] - w[n])
                if not diff <= max_diff:
                    max_diff = diff
                if first is None or n < first[0]:
                    first = (n, c, g[n], w[n])
    samples = (end - start) * len(want)
    if mismatches == 0:
        return True, f"{end - start} frames x {len(want)} channels identical (max difference 0)"
    n, c, g, w = first
    return False, (f"{mismatches} of {samples} samples differ, max difference {max_diff:.9g}; "
                   f"first at frame {n} ({n / RATE:.4f} s) channel {c}: got {g!r}, expected {w!r}")


def rms_difference(a, b, start, end):
    total = 0.0
    for ca, cb in zip(a, b):
        for n in range(start, end):
            d = ca[n] - cb[n]
            total += d * d
    return math.sqrt(total / ((end - start) * len(a)))


# ---------------------------------------------------------------------------------------------
# Running things

def run_once(command, env, log_path):
    """Runs a command with a time-out, its output into log_path. Returns (return code, or None
    when it did not finish in time and was killed, output, seconds)."""
    start = time.monotonic()
    with open(log_path, "w") as log:
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, text=True, errors="replace",
                                   start_new_session=True)
        try:
            output, _ = process.communicate(timeout=TIMEOUT)
            code = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            code = None
        log.write(output)
    return code, output, time.monotonic() - start


def how_it_ended(code, seconds):
    if code is None:
        return f"did not finish within {TIMEOUT} s"
    if code < 0:
        try:
            name = signal.Signals(-code).name
        except ValueError:
            name = "an unknown signal"
        return f"was killed by signal {-code} ({name}) after {seconds:.1f} s"
    return f"exited with {code} after {seconds:.1f} s"


def finished(output, what, seconds, echo):
    if echo:
        for line in output.splitlines():
            print(f"     | {line}")
    print(f"     ({what}: {seconds:.1f} s)", flush=True)
    return output


def run(command, env, log_path, what, echo=True):
    """Runs one of our programs with a time-out; returns its output. Raises SetupError on failure."""
    code, output, seconds = run_once(command, env, log_path)
    if code != 0:
        raise SetupError(f"{what} {how_it_ended(code, seconds)} (log: {log_path})\n{tail(output)}")
    return finished(output, what, seconds, echo)


def run_ardour(command, env, log_path, what, restore, echo=True):
    """Runs one of Ardour's programs like run(), trying again (see TRIES) when it ends by a signal
    or hangs. restore() puts back what the step started from before each new try. The logs of
    failed tries are kept beside log_path."""
    for attempt in range(1, TRIES + 1):
        code, output, seconds = run_once(command, env, log_path)
        if code == 0:
            return finished(output, what, seconds, echo)
        ended = how_it_ended(code, seconds)
        if code is not None and code > 0:
            raise SetupError(f"{what} {ended} (log: {log_path})\n{tail(output)}")
        kept = f"{os.path.splitext(log_path)[0]}.try{attempt}.log"
        os.replace(log_path, kept)
        if attempt == TRIES:
            raise SetupError(f"{what} failed on each of {TRIES} tries, the last {ended} "
                             f"(logs: {kept} and before)\n{tail(output)}")
        print(f"     ({what}: try {attempt} of {TRIES} {ended}; log {kept}; trying again)", flush=True)
        restore()


def saved_state(paths, keep_dir):
    """Copies the given files and folders into keep_dir; returns a function that puts each back
    as it was (one that did not exist is removed)."""
    shutil.rmtree(keep_dir, ignore_errors=True)
    os.makedirs(keep_dir)
    kept = []
    for index, path in enumerate(paths):
        copy = os.path.join(keep_dir, str(index))
        if os.path.isdir(path):
            shutil.copytree(path, copy, symlinks=True)
        elif os.path.exists(path):
            shutil.copy2(path, copy)
        else:
            copy = None
        kept.append((path, copy))

    def restore():
        for path, copy in kept:
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
            if copy is not None and os.path.isdir(copy):
                shutil.copytree(copy, path, symlinks=True)
            elif copy is not None:
                shutil.copy2(copy, path)
    return restore


def tail(output, lines=25):
    return "\n".join("     | " + line for line in output.splitlines()[-lines:])


def ardour_env(home, lv2_path):
    env = dict(os.environ)
    env["HOME"] = home
    # Only the LV2 bundles the test puts there, whatever is installed on the machine.
    env["LV2_PATH"] = lv2_path
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["LC_ALL"] = "C"
    # Headless: no display, whatever the caller has.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    return env


def ardour_state(env):
    """Where Ardour keeps its own settings and caches under the test's HOME."""
    return [env["XDG_CONFIG_HOME"], env["XDG_CACHE_HOME"], env["XDG_DATA_HOME"]]


def run_lua(script, args, env, work, what, touches, tag=""):
    """Runs a session script; `touches` lists the files and folders it may change besides
    Ardour's own, which a new try starts from as they were. `tag` tells the logs of runs of the
    same script apart."""
    base = os.path.splitext(script)[0] + tag
    log = os.path.join(work, base + ".log")
    restore = saved_state(touches + ardour_state(env), os.path.join(work, "before-" + base))
    output = run_ardour([ARDOUR_LUA, os.path.join(HERE, script)] + [str(a) for a in args], env, log, what, restore)
    # An error line from the Lua interpreter fails the step even with exit code 0.
    for line in output.splitlines():
        if line.startswith("Error:"):
            raise SetupError(f"{what} reported: {line} (log: {log})")
    return output


# ---------------------------------------------------------------------------------------------
# Steps

def install_and_scan(bundle, installed, env, work):
    """Copies the VST3 bundle to `installed` (in HOME/.vst3) and caches it with Ardour's scanner;
    returns the module path."""
    os.makedirs(os.path.dirname(installed))
    shutil.copytree(bundle, installed, symlinks=True)

    scan_env = dict(env)
    scan_env["LD_LIBRARY_PATH"] = ARDOUR_LIBS + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    log = os.path.join(work, "scan.log")
    restore = saved_state(ardour_state(env), os.path.join(work, "before-scan"))
    output = run_ardour([SCANNER, "-f", "-v", installed], scan_env, log, "the VST3 scanner", restore, echo=False)
    # The scanner exits 0 for many broken bundles; its findings are in the text.
    found = [line.strip() for line in output.splitlines() if "Found Plugin:" in line]
    if not any(line.endswith("Found Plugin: Tavimore") for line in found):
        raise SetupError(f"the VST3 scanner did not report 'Found Plugin: Tavimore' (log: {log})\n{tail(output)}")
    print(f"     {found[0]}")
    cache_dir = os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst")
    caches = [os.path.join(cache_dir, f) for f in os.listdir(cache_dir)] if os.path.isdir(cache_dir) else []
    caches = [c for c in caches if c.endswith(".v3i")]
    if len(caches) != 1:
        raise SetupError(f"expected one VST3 cache file in {cache_dir}, found {len(caches)}")
    root = ET.parse(caches[0]).getroot()
    info = root.find("VST3Info")
    if root.get("bundle") != installed or info is None:
        raise SetupError(f"the cache {caches[0]} does not describe {installed}")
    expected = {"name": "Tavimore", "vendor": "Quorvane", "category": "Fx", "n_inputs": "2", "n_outputs": "2"}
    found = {k: info.get(k) for k in expected}
    if found != expected:
        raise SetupError(f"the cache describes {found}, expected {expected}")
    print(f"     cache {caches[0]}: {info.get('name')} by {info.get('vendor')}, {info.get('category')}, "
          f"{info.get('n_inputs')} in / {info.get('n_outputs')} out, uid {info.get('uid')}")
    return root.get("module")


def install_lv2(bundle, installed):
    """Copies the LV2 bundle to `installed` (in HOME/.lv2, on the test's LV2_PATH); returns its URI."""
    shutil.copytree(bundle, installed, symlinks=True)
    with open(os.path.join(installed, "manifest.ttl")) as f:
        if f"<{LV2_URI}>" not in f.read():
            raise SetupError(f"{installed}/manifest.ttl does not describe {LV2_URI}")
    print(f"     {installed}: {LV2_URI}")
    return LV2_URI


def without_designation(bundle, copy):
    """A copy of the LV2 bundle as it was before its Enable port was designated as the plug-in's
    enable switch: the same files, less that one line of Tavimore.ttl."""
    shutil.copytree(bundle, copy, symlinks=True)
    ttl = os.path.join(copy, "Tavimore.ttl")
    with open(ttl) as f:
        text = f.read()
    if text.count(ENABLED_DESIGNATION) != 1 or text.count("lv2:enabled") != 1:
        raise SetupError(f"{ttl} does not designate the Enable port once, as {ENABLED_DESIGNATION.strip()!r}")
    with open(ttl, "w") as f:
        f.write(text.replace(ENABLED_DESIGNATION, ""))
    print(f"     {copy}: Tavimore.ttl without {ENABLED_DESIGNATION.strip()!r}")
    return copy


def make_test_file(path):
    """Noise (different on each side) plus a centred 440 Hz tone, then 0.25 s of values below 1e-8."""
    rng = random.Random(20240611)
    quiet_from = FRAMES - RATE // 4
    left, right = [], []
    for n in range(FRAMES):
        if n < quiet_from:
            tone = 0.3 * math.sin(2.0 * math.pi * 440.0 * n / RATE)
            left.append(tone + rng.uniform(-0.2, 0.2))
            right.append(tone + rng.uniform(-0.2, 0.2))
        else:
            left.append(rng.uniform(-5e-9, 5e-9))
            right.append(rng.uniform(-5e-9, 5e-9))
    wavfile.write_float32(path, RATE, [left, right])
    rate, channels, description = wavfile.read(path)
    print(f"     {path}: {description}")
    return channels


def point_sources_at(session_dir, manifest, test_file):
    """Re-points the placeholder sources in the saved session at the test file's channels."""
    wanted = {}
    with open(manifest) as f:
        for line in f:
            words = line.rstrip("\n").split("\t")
            if words[0] == "placeholder":
                wanted[words[1]] = int(words[2])
    if len(wanted) != 2 * len(TRACKS):
        raise SetupError(f"expected {2 * len(TRACKS)} placeholder sources, the manifest lists {len(wanted)}")

    path = os.path.join(session_dir, SESSION + ".ardour")
    tree = ET.parse(path)
    sources = tree.getroot().find("Sources")
    done = set()
    old_files = []
    for source in (sources if sources is not None else []):
        if source.get("id") in wanted:
            old_files.append(source.get("name"))
            # Ardour takes an absolute name as a file outside the session, used in place.
            source.set("name", test_file)
            source.set("channel", str(wanted[source.get("id")]))
            done.add(source.get("id"))
    if done != set(wanted):
        raise SetupError(f"sources {sorted(set(wanted) - done)} are not in {path}")
    tree.write(path, encoding="UTF-8", xml_declaration=True)

    # The placeholders' own files and peaks go, so nothing can quietly play them.
    removed = 0
    for folder in os.listdir(os.path.join(session_dir, "interchange")):
        for name in old_files:
            candidate = os.path.join(session_dir, "interchange", folder, "audiofiles", name)
            if os.path.exists(candidate):
                os.remove(candidate)
                removed += 1
    peaks = os.path.join(session_dir, "peaks")
    for name in os.listdir(peaks):
        os.remove(os.path.join(peaks, name))
    if removed != len(old_files):
        raise SetupError(f"found {removed} of the {len(old_files)} placeholder files to remove")
    print(f"     {len(done)} sources now read {test_file}; {removed} placeholder files removed")


def write_plan(path, switched_off=()):
    with open(path, "w") as f:
        f.write(f"set Fixed {FIXED_HPF!r} 1\n")
        f.write("set Stepped 0.0 1\n")
        f.write(f"set Off {OFF_HPF!r} 0\n")
        for k, value in enumerate(STEPS):
            f.write(f"step Stepped {k * STEP_FRAMES} {value!r}\n")
        for track in switched_off:
            f.write(f"switch-off {track}\n")


def read_report(path):
    report = {"source": [], "region": [], "param": {}, "automation": {}, "event": {}, "bounce": {},
              "binary": [], "plugin": None, "parameter": [], "lv2": [], "switch": {},
              "enable-automation": {}, "enable-event": {}}
    with open(path) as f:
        for line in f:
            words = line.rstrip("\n").split("\t")
            kind = words[0]
            if kind == "source":
                report["source"].append((words[1], int(words[2]), words[3]))
            elif kind == "region":
                report["region"].append((words[1], int(words[2]), int(words[3]), int(words[4])))
            elif kind == "param":
                report["param"][(words[1], words[2])] = float(words[3])
            elif kind == "automation":
                report["automation"][words[1]] = (words[2], words[3])
            elif kind == "event":
                report["event"].setdefault(words[1], []).append((int(words[2]), float(words[3])))
            elif kind == "bounce":
                report["bounce"][(words[1], words[2])] = (words[3], words[4])
            elif kind == "binary":
                report["binary"].append(words[1])
            elif kind == "lv2":
                report["lv2"].append(words[1])
            elif kind == "plugin":
                report["plugin"] = tuple(words[1:])
            elif kind == "parameter":
                report["parameter"].append((int(words[1]), int(words[2]), words[3]))
            elif kind == "switch":
                report["switch"][(words[1], words[2])] = (words[3], words[4], float(words[5]),
                                                          None if words[6] == "-" else float(words[6]))
            elif kind == "enable-automation":
                report["enable-automation"][words[1]] = (words[2], words[3])
            elif kind == "enable-event":
                report["enable-event"].setdefault(words[1], []).append((int(words[2]), float(words[3])))
    return report


def read_bounce(report, track, kind):
    if (track, kind) not in report["bounce"]:
        raise SetupError(f"no '{kind}' bounce of {track} in the report")
    channels = []
    for path in report["bounce"][(track, kind)]:
        rate, chans, description = wavfile.read(path)
        if rate != RATE or len(chans) != 1:
            raise SetupError(f"{path}: {description}, expected mono at {RATE} Hz")
        channels.append(chans[0])
    return channels


def render(renderer, vst3, test_file, amount, enable, env, work, cache):
    key = (amount, enable)
    if key not in cache:
        out = os.path.join(work, f"render-{amount!r}-{enable}.wav")
        command = [renderer, test_file, out, "--amount", f"{amount!r}", "--enable", enable,
                   "--block-size", "1024", "--plugin", vst3, "--force"]
        run(command, env, out + ".log", f"tavimore-render --amount {amount!r} --enable {enable}", echo=False)
        rate, channels, description = wavfile.read(out)
        if rate != RATE or len(channels) != 2 or len(channels[0]) != FRAMES:
            raise SetupError(f"{out}: {description}, expected 2 channels at {RATE} Hz, {FRAMES} frames")
        cache[key] = channels
    return cache[key]


# ---------------------------------------------------------------------------------------------
# Checks

def check_session_setup(checks, report, test_file, when):
    for track in TRACKS:
        regions = [r for r in report["region"] if r[0] == track]
        sources = [s for s in report["source"] if s[0] == track]
        ok = (regions == [(track, 0, FRAMES, 2)]
              and [(c, os.path.realpath(p)) for _, c, p in sources] == [(0, test_file), (1, test_file)])
        checks.check(f"{when}: {track} plays the test file", ok,
                     f"regions (track, start, frames, channels) {regions}; sources "
                     f"{[(c, p) for _, c, p in sources]}")


def check_plugin(checks, manifest, expected_plugin, expected_parameters):
    checks.check("Ardour lists the plug-in", manifest["plugin"] == expected_plugin,
                 f"(name, maker, category, audio in, audio out) {manifest['plugin']} (expected {expected_plugin})")
    checks.check("Ardour's parameters of the plug-in", manifest["parameter"] == expected_parameters,
                 f"(index, port, name) {manifest['parameter']} (expected {expected_parameters})")


def check_lv2_listed(checks, manifest, expected):
    """The LV2 plug-ins Ardour found: only what the test put on its LV2 path, whatever the
    machine has installed."""
    checks.check("Ardour lists only the LV2 plug-ins on the test's LV2 path", sorted(manifest["lv2"]) == expected,
                 f"{manifest['lv2']} (expected {expected})")


def check_binaries(checks, report, binary, when):
    """Ardour must have loaded the copy in the private HOME, and no other binary of ours."""
    checks.check(f"{when}: Ardour loaded the test's copy of the plug-in", report["binary"] == [binary],
                 f"mapped {report['binary']} (expected [{binary!r}])")


def check_saved_lv2_ports(checks, session_dir, expected, when="saved session"):
    """The control port values Ardour wrote into the saved session for each track's LV2."""
    root = ET.parse(os.path.join(session_dir, SESSION + ".ardour")).getroot()
    got = {}
    for route in root.iter("Route"):
        for processor in route.iter("Processor"):
            if processor.get("type") == "lv2" and processor.get("unique-id") == LV2_URI:
                for port in processor.iter("Port"):
                    got[(route.get("name"), port.get("symbol"))] = port.get("value")
    ok = all(k in got and float(got[k]) == v for k, v in expected.items())
    checks.check(f"{when}: the LV2's port values", ok,
                 ", ".join(f"{t} {sym} = {got.get((t, sym))} (expected {v!r})" for (t, sym), v in expected.items()))


def check_values(checks, report, when, held):
    """held(v): the value Ardour is expected to show for a requested normalised value v."""
    p = report["param"]
    expect = {
        ("Fixed", "Enable"): 1.0, ("Fixed", "HPF"): held(FIXED_HPF),
        ("Stepped", "Enable"): 1.0,
        ("Off", "Enable"): 0.0, ("Off", "HPF"): held(OFF_HPF),
    }
    got = {k: p.get(k) for k in expect}
    checks.check(f"{when}: parameter values in Ardour", got == expect,
                 ", ".join(f"{t} {n} = {got[(t, n)]!r} (expected {v!r})" for (t, n), v in expect.items()))
    events = report["event"].get("Stepped", [])
    planned = [(k * STEP_FRAMES, v) for k, v in enumerate(STEPS)]
    checks.check(f"{when}: Stepped HPF automation",
                 report["automation"].get("Stepped") == ("play", "discrete") and events == planned,
                 f"state/interpolation {report['automation'].get('Stepped')}, points (frame, value) {events}")


def check_saved_processors(checks, session_dir, when, active, lanes):
    """What Ardour wrote into the saved session for each track's Tavimore: the processor active
    or not (active: {track: "1" or "0"}) and the automation lanes it keeps (Ardour's
    "parameter-PORT" for each port it lists)."""
    root = ET.parse(os.path.join(session_dir, SESSION + ".ardour")).getroot()
    got = {}
    for route in root.iter("Route"):
        for processor in route.iter("Processor"):
            if processor.get("name") == "Tavimore" and processor.get("type") in ("lv2", "vst3"):
                got[route.get("name")] = (processor.get("active"),
                                          [a.get("automation-id") for a in processor.iter("AutomationList")])
    expected = {track: (active[track], lanes) for track in TRACKS}
    checks.check(f"{when}: each Tavimore's active flag and automation lanes", got == expected,
                 ", ".join(f"{t} {got.get(t)}" for t in TRACKS) + f" (expected {expected})")


def check_switches(checks, report, when, expected):
    """What Ardour showed of each insert's switches (see report_switch in session_common.lua):
    expected {(label, track): (active, enabled, Enable, Bypass or None)}."""
    got = {k: report["switch"].get(k) for k in expected}
    checks.check(f"{when}: Ardour's switches", got == expected,
                 "; ".join(f"{t} {label}: {got[(label, t)]} (expected {v})" for (label, t), v in expected.items())
                 + " (active, bypass button, Enable, Bypass)")


def check_reloaded_switches(checks, report, when, lv2, fixed_render, dry, off_on_render):
    """The steps of reload_session.lua after the reloaded bounces: Ardour's own switch on
    "Fixed" off and on, Enable automation played on it, and "Off" switched on by Ardour's switch
    and then by its Enable parameter."""
    def shown(enable, on=True, bypass=None if lv2 else 0.0):
        return ("active", "enabled" if on else "disabled", enable, bypass)
    # The LV2's Enable is the insert's enable switch; the VST3's switch is the framework's Bypass,
    # which leaves Enable as it is.
    check_switches(checks, report, f"{when}: Ardour's switch off, then on, on Fixed", {
        ("switched-off", "Fixed"): shown(0.0, False) if lv2 else shown(1.0, False, 1.0),
        ("switched-on", "Fixed"): shown(1.0)})
    checks.check(f"{when}: Fixed switched off by Ardour's switch equals the input bit for bit",
                 *compare(read_bounce(report, "Fixed", "switched-off"), dry))
    checks.check(f"{when}: Fixed switched on again equals tavimore-render",
                 *compare(read_bounce(report, "Fixed", "switched-on"), fixed_render))

    automated = read_bounce(report, "Fixed", "enable-automated")
    planned = [(0, 1.0), (ENABLE_OFF_AT, 0.0)]
    checks.check(f"{when}: Fixed Enable automation in Ardour",
                 report["enable-automation"].get("Fixed") == ("play", "discrete")
                 and report["enable-event"].get("Fixed") == planned,
                 f"state/interpolation {report['enable-automation'].get('Fixed')}, "
                 f"points (frame, value) {report['enable-event'].get('Fixed')} (expected {planned})")
    # Like an HPF step: through the LV2 exactly at its point, through the VST3 up to a block early.
    early = 0 if lv2 else BOUNCE_BLOCK
    found = find_switch(automated, fixed_render, max(0, ENABLE_OFF_AT - 2 * BOUNCE_BLOCK),
                        min(FRAMES, ENABLE_OFF_AT + BOUNCE_BLOCK))
    ok = found is not None and ENABLE_OFF_AT - early <= found <= ENABLE_OFF_AT
    checks.check(f"{when}: Enable automated off at frame {ENABLE_OFF_AT} takes effect "
                 + ("exactly at its frame" if lv2 else "in time"), ok,
                 f"from frame {found}" + (" (allowed: 0)" if lv2 else f" (allowed: 0 to {BOUNCE_BLOCK} early)"))
    switch = found if ok else ENABLE_OFF_AT
    checks.check(f"{when}: Enable automated: frames 0..{switch - 1} equal tavimore-render",
                 *compare(automated, fixed_render, 0, switch))
    checks.check(f"{when}: Enable automated: frames {switch}..{FRAMES - 1} equal the input",
                 *compare(automated, dry, switch, FRAMES))

    check_switches(checks, report, f"{when}: Off switched on by Ardour's switch, then by its Enable", {
        ("switched-on", "Off"): shown(1.0) if lv2 else shown(0.0),
        ("enabled", "Off"): shown(1.0)})
    if lv2:
        checks.check(f"{when}: Off switched on by Ardour's switch equals tavimore-render --amount {OFF_HPF} --enable on",
                     *compare(read_bounce(report, "Off", "switched-on"), off_on_render))
    else:
        checks.check(f"{when}: Off switched on by Ardour's switch (the framework's Bypass off) still equals the input",
                     *compare(read_bounce(report, "Off", "switched-on"), dry))


def find_switch(bounce, before, lo, hi):
    """The first frame in [lo, hi) where the bounce leaves `before`, or None."""
    for n in range(lo, hi):
        if bounce[0][n] != before[0][n] or bounce[1][n] != before[1][n]:
            return n
    return None


def main():
    parser = argparse.ArgumentParser(description="Tavimore inside Ardour 7, headless.")
    parser.add_argument("bundle", help="the built Tavimore.vst3 or Tavimore.lv2")
    parser.add_argument("renderer")
    parser.add_argument("--vst3", help="the VST3 bundle tavimore-render renders through "
                                       "(needed with an LV2 bundle; by default the VST3 bundle itself)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    bundle = os.path.realpath(args.bundle)
    renderer = os.path.realpath(args.renderer)
    if bundle.endswith(".vst3"):
        lv2 = False
        binary_in_bundle = os.path.join("Contents", os.uname().machine + "-linux", "Tavimore.so")
    elif bundle.endswith(".lv2"):
        lv2 = True
        binary_in_bundle = "Tavimore.so"
        if args.vst3 is None:
            print("ardour test: an LV2 bundle needs --vst3 VST3 for the renderer", file=sys.stderr)
            return 2
    else:
        print(f"ardour test: {bundle} is neither a .vst3 nor a .lv2 bundle", file=sys.stderr)
        return 2
    vst3 = os.path.realpath(args.vst3) if args.vst3 else None
    started = time.monotonic()
    needed = [(os.path.join(bundle, binary_in_bundle), "the bundle's binary"), (renderer, "tavimore-render")]
    if lv2:
        needed += [(os.path.join(vst3, "Contents", os.uname().machine + "-linux", "Tavimore.so"), "the VST3 bundle's binary"),
                   (os.path.join(LV2_CORE, "manifest.ttl"), "LV2's core description (Debian package 'lv2-dev')")]
    else:
        needed += [(SCANNER, "Ardour's VST3 scanner")]
    for path, what in needed:
        if not os.path.isfile(path):
            print(f"ardour test: {what} is missing: {path}", file=sys.stderr)
            return 2
    if shutil.which(ARDOUR_LUA) is None:
        print(f"ardour test: {ARDOUR_LUA} is not installed (Debian package 'ardour')", file=sys.stderr)
        return 2

    work = os.path.realpath(tempfile.mkdtemp(prefix="tavimore-ardour-"))
    home = os.path.join(work, "home")
    # The private HOME's ~/.lv2 (empty for a VST3) and a folder holding only LV2's core description.
    lv2_home = os.path.join(home, ".lv2")
    lv2_core = os.path.join(work, "lv2-core")
    os.makedirs(lv2_home)
    os.makedirs(lv2_core)
    os.symlink(LV2_CORE, os.path.join(lv2_core, os.path.basename(LV2_CORE)))
    env = ardour_env(home, f"{lv2_home}:{lv2_core}")
    checks = Checks()
    print(f"ardour test: {'LV2' if lv2 else 'VST3'} bundle {bundle}, renderer {renderer}"
          + (f" with {vst3}" if lv2 else "") + f", work folder {work}")

    try:
        if lv2:
            step("installing the bundle in the private ~/.lv2")
            installed = os.path.join(lv2_home, "Tavimore.lv2")
            plugin = ["LV2", install_lv2(bundle, installed)]
        else:
            step("scanning the bundle with Ardour's VST3 scanner")
            installed = os.path.join(home, ".vst3", "Tavimore.vst3")
            plugin = ["VST3", install_and_scan(bundle, installed, env, work)]
            # The renderer uses the very copy Ardour loads.
            vst3 = installed
        loaded_binary = os.path.join(installed, binary_in_bundle)

        step("writing the test file")
        test_file = os.path.join(work, "tavimore-test-input.wav")
        left, right = make_test_file(test_file)

        def create_and_render(session_dir, tag, what, switched_off=()):
            """Steps 3 and 4 (tag names their files); returns the manifest and the report."""
            manifest = os.path.join(work, f"created{tag}.txt")
            run_lua("create_session.lua", [session_dir, SESSION, RATE, FRAMES, *plugin, manifest, *TRACKS],
                    env, work, "create_session.lua" + what, [session_dir, manifest], tag)
            point_sources_at(session_dir, manifest, test_file)
            step("setting parameters and automation, bouncing, saving")
            plan = os.path.join(work, f"plan{tag}.txt")
            write_plan(plan, switched_off)
            rendered_report = os.path.join(work, f"rendered{tag}.txt")
            run_lua("render_session.lua", [session_dir, SESSION, RATE, FRAMES, plan, rendered_report],
                    env, work, "render_session.lua" + what, [session_dir, rendered_report], tag)
            return read_report(manifest), read_report(rendered_report)

        def reload(session_dir, tag, what):
            reloaded_report = os.path.join(work, f"reloaded{tag}.txt")
            run_lua("reload_session.lua", [session_dir, SESSION, RATE, FRAMES, ENABLE_OFF_AT, reloaded_report, *TRACKS],
                    env, work, "reload_session.lua" + what, [session_dir, reloaded_report], tag)
            return read_report(reloaded_report)

        if lv2:
            step("a session saved with the bundle as it was before its Enable port was designated: "
                 "installing that copy in the private ~/.lv2 in the bundle's place")
            old_bundle = without_designation(bundle, os.path.join(work, "before-designation", "Tavimore.lv2"))
            shutil.rmtree(installed)
            install_lv2(old_bundle, installed)
            step("creating the session with it (Fixed switched off by Ardour's switch before saving)")
            old_dir = os.path.join(work, "session-before-designation")
            old_created, old_before = create_and_render(old_dir, "-before-designation", " (before the designation)",
                                                        ["Fixed"])
            step("installing the bundle itself in the private ~/.lv2 again")
            shutil.rmtree(installed)
            install_lv2(bundle, installed)

        step("creating the session")
        session_dir = os.path.join(work, "session")
        created, before = create_and_render(session_dir, "", "")

        step("reopening the saved session, bouncing again, switching with Ardour's switch")
        after = reload(session_dir, "", "")
        if lv2:
            step("reopening the session saved before the designation, with the bundle itself")
            old_after = reload(old_dir, "-before-designation", " (before the designation)")

        step(f"rendering the same file and settings with tavimore-render through {vst3}")
        cache = {}
        fixed_render = render(renderer, vst3, test_file, FIXED_HPF, "on", env, work, cache)
        off_render = render(renderer, vst3, test_file, OFF_HPF, "off", env, work, cache)
        off_on_render = render(renderer, vst3, test_file, OFF_HPF, "on", env, work, cache)
        step_renders = [render(renderer, vst3, test_file, v, "on", env, work, cache) for v in STEPS]

        step("computing the Python statement of the arithmetic")
        model = reference.Model(left, right, RATE)
        fixed_amount = reference.plugin_amount(FIXED_HPF)
        fixed_model = model.render(lambda n: fixed_amount)

        bounces = {(t, k): read_bounce(before, t, k) for t in TRACKS for k in ("pre", "post")}
        reloaded = {t: read_bounce(after, t, "reloaded") for t in TRACKS}
        dry = [left, right]

        step("checks: the plug-in Ardour loaded")
        if lv2:
            check_plugin(checks, created, ("Tavimore", "Quorvane", "Spatial Plugin", "2", "2"),
                         [(0, 4, "Enable"), (1, 5, "HPF")])
        else:
            check_plugin(checks, created, ("Tavimore", "Quorvane", "Fx", "2", "2"),
                         [(0, 0, "Enable"), (1, 1, "HPF"), (2, 2, "Bypass")])
        check_lv2_listed(checks, created, [LV2_URI] if lv2 else [])
        check_binaries(checks, created, loaded_binary, "creating")
        check_binaries(checks, before, loaded_binary, "bouncing")
        check_binaries(checks, after, loaded_binary, "reloading")
        if lv2:
            for report, when in ((old_created, "creating"), (old_before, "bouncing"), (old_after, "reloading")):
                check_binaries(checks, report, loaded_binary, f"{when} (the session before the designation)")

        step("checks: the session")
        check_session_setup(checks, before, test_file, "before saving")
        check_session_setup(checks, after, test_file, "after reloading")

        step(f"checks: fixed HPF {FIXED_HPF}, Enable on (the plug-in holds {fixed_amount!r})")
        fixed = bounces[("Fixed", "pre")]
        checks.check("Fixed bounce equals tavimore-render", *compare(fixed, fixed_render))
        checks.check("Fixed bounce equals the Python statement", *compare(fixed, fixed_model))
        changed = sum(1 for c in range(2) for a, b in zip(fixed[c], dry[c]) if a != b)
        checks.check("Fixed bounce is widened", changed > FRAMES,
                     f"{changed} of {2 * FRAMES} samples differ from the input, RMS difference "
                     f"{rms_difference(fixed, dry, 0, FRAMES):.6f}")

        step(f"checks: Enable off (HPF {OFF_HPF})")
        off = bounces[("Off", "pre")]
        checks.check("Off bounce equals the input bit for bit", *compare(off, dry))
        checks.check("Off bounce equals tavimore-render --enable off", *compare(off, off_render))

        step(f"checks: HPF automated {' -> '.join(map(str, STEPS))}, a step every {STEP_FRAMES} frames")
        stepped = bounces[("Stepped", "pre")]
        points = [k * STEP_FRAMES for k in range(1, len(STEPS))]
        # A point on a block's edge would look exact through either format.
        checks.check("Stepped points lie inside bounce blocks, off their edges",
                     all(p % BOUNCE_BLOCK != 0 for p in points),
                     ", ".join(f"{p} = {p // BOUNCE_BLOCK} x {BOUNCE_BLOCK} + {p % BOUNCE_BLOCK}" for p in points))
        # Where each step took effect: no later than its point; through the VST3 at most one
        # bounce block early, through the LV2 exactly at its point.
        early = 0 if lv2 else BOUNCE_BLOCK
        switches = [0]
        for k in range(1, len(STEPS)):
            planned = k * STEP_FRAMES
            lo = max(switches[-1] + 1, planned - 2 * BOUNCE_BLOCK)
            found = find_switch(stepped, step_renders[k - 1], lo, min(FRAMES, planned + BOUNCE_BLOCK))
            ok = found is not None and planned - early <= found <= planned
            checks.check(f"Stepped step to {STEPS[k]} (point at frame {planned}) takes effect "
                         + ("exactly at its frame" if lv2 else "in time"), ok,
                         f"from frame {found}"
                         + ("" if found is None else f", {found - planned} frames late" if found > planned
                            else f", {planned - found} frames early")
                         + (" (allowed: 0)" if lv2 else f" (allowed: 0 to {BOUNCE_BLOCK} early)"))
            switches.append(found if ok else planned)
        ends = switches[1:] + [FRAMES]
        for k, value in enumerate(STEPS):
            checks.check(f"Stepped frames {switches[k]}..{ends[k] - 1} equal tavimore-render --amount {value}",
                         *compare(stepped, step_renders[k], switches[k], ends[k]))
        checks.check(f"Stepped frames 0..{switches[1] - 1} (HPF 0) equal the input",
                     *compare(stepped, dry, 0, switches[1]))
        levels = [rms_difference(stepped, dry, switches[k], ends[k]) for k in range(len(STEPS))]
        checks.check("Stepped difference from the input grows with each step",
                     levels[0] == 0.0 and all(b > a for a, b in zip(levels, levels[1:])),
                     "RMS per step " + ", ".join(f"{v:.6f}" for v in levels))

        def amount_at(n, amounts=[reference.plugin_amount(v) for v in STEPS]):
            k = len(switches) - 1
            while switches[k] > n:
                k -= 1
            return amounts[k]
        checks.check("Stepped bounce equals the Python statement with those steps",
                     *compare(stepped, model.render(amount_at)))

        step("checks: the fader at 0 dB")
        for track in TRACKS:
            checks.check(f"{track} bounce through the fader equals the bounce at the plug-in",
                         *compare(bounces[(track, "post")], bounces[(track, "pre")]))

        step("checks: the reloaded session")
        check_values(checks, before, "before saving (values as set)", reference.float32)
        if lv2:
            # Ardour keeps an LV2's control values itself, as the float each port holds, and
            # saves them with 17 digits (dbMain "0.89999997615814209"): they read back as set,
            # float(0.9), not as the plug-in's 0.001 step inside (0.90000004).
            check_saved_lv2_ports(checks, session_dir, {
                ("Fixed", "dbEnable"): 1.0, ("Fixed", "dbMain"): reference.float32(FIXED_HPF),
                ("Stepped", "dbEnable"): 1.0,
                ("Off", "dbEnable"): 0.0, ("Off", "dbMain"): reference.float32(OFF_HPF)})
            check_values(checks, after, "after reloading (the values as set, kept by Ardour)", reference.float32)
        else:
            check_values(checks, after, "after reloading (the plug-in's own values)", reference.plugin_amount)
        for track in TRACKS:
            checks.check(f"{track} bounce after reloading equals the one before saving",
                         *compare(reloaded[track], bounces[(track, "pre")]))
        off_amount = reference.plugin_amount(OFF_HPF)
        enabled = read_bounce(after, "Off", "enabled")
        checks.check(f"Off, switched on after reloading, equals tavimore-render --amount {OFF_HPF} --enable on",
                     *compare(enabled, off_on_render))
        checks.check(f"Off, switched on after reloading, equals the Python statement (HPF {off_amount!r})",
                     *compare(enabled, model.render(lambda n: off_amount)))

        step("checks: Ardour's own enable switch" + (" (the LV2's Enable port)" if lv2 else " (the VST3's Bypass)"))
        # The bypass button shows the LV2's Enable; for the VST3, the framework's Bypass, whatever
        # Enable holds. Every processor stays active.
        no_bypass = None if lv2 else 0.0
        shown = {("state", "Fixed"): ("active", "enabled", 1.0, no_bypass),
                 ("state", "Stepped"): ("active", "enabled", 1.0, no_bypass),
                 ("state", "Off"): ("active", "disabled" if lv2 else "enabled", 0.0, no_bypass)}
        check_switches(checks, before, "before saving", shown)
        check_switches(checks, after, "after reloading", shown)
        # Ardour's lanes: one per parameter it lists, Enable's included.
        lanes = [f"parameter-{port}" for _, port, _ in created["parameter"]]
        check_saved_processors(checks, session_dir, "saved session", {t: "1" for t in TRACKS}, lanes)
        check_reloaded_switches(checks, after, "after reloading", lv2, fixed_render, dry, off_on_render)

        if lv2:
            step("checks: the session saved before the Enable port was designated, reopened with the bundle")
            # Before: the bypass button followed only the processor's activity, and Ardour's switch
            # deactivated the processor (Fixed, before saving), leaving Enable at 1.
            check_switches(checks, old_before, "before the designation, before saving", {
                ("state", "Fixed"): ("active", "enabled", 1.0, None),
                ("state", "Stepped"): ("active", "enabled", 1.0, None),
                ("state", "Off"): ("active", "enabled", 0.0, None),
                ("saved", "Fixed"): ("inactive", "disabled", 1.0, None)})
            check_values(checks, old_before, "before the designation, before saving", reference.float32)
            for track in TRACKS:
                checks.check(f"before the designation: {track} bounce equals the one with the bundle itself",
                             *compare(read_bounce(old_before, track, "pre"), bounces[(track, "pre")]))
            check_saved_lv2_ports(checks, old_dir, {
                ("Fixed", "dbEnable"): 1.0, ("Fixed", "dbMain"): reference.float32(FIXED_HPF),
                ("Stepped", "dbEnable"): 1.0,
                ("Off", "dbEnable"): 0.0, ("Off", "dbMain"): reference.float32(OFF_HPF)},
                "saved session before the designation")
            check_saved_processors(checks, old_dir, "saved session before the designation",
                                   {"Fixed": "0", "Stepped": "1", "Off": "1"}, lanes)
            # Reopened: the same values; the button now shows Off's Enable 0, and Fixed stays
            # deactivated with Enable 1, so both still pass the input through.
            check_values(checks, old_after, "before the designation, reopened", reference.float32)
            check_switches(checks, old_after, "before the designation, reopened", {
                ("state", "Fixed"): ("inactive", "disabled", 1.0, None),
                ("state", "Stepped"): ("active", "enabled", 1.0, None),
                ("state", "Off"): ("active", "disabled", 0.0, None)})
            checks.check("before the designation, reopened: Fixed (deactivated) bounce equals the input",
                         *compare(read_bounce(old_after, "Fixed", "reloaded"), dry))
            checks.check("before the designation, reopened: Stepped bounce equals the one before saving",
                         *compare(read_bounce(old_after, "Stepped", "reloaded"), bounces[("Stepped", "pre")]))
            checks.check("before the designation, reopened: Off bounce equals the input",
                         *compare(read_bounce(old_after, "Off", "reloaded"), dry))
            # Ardour's switch activates the processor as it sets Enable.
            check_reloaded_switches(checks, old_after, "before the designation, reopened", lv2, fixed_render, dry,
                                    off_on_render)
            checks.check("before the designation, reopened: Off switched on by its Enable equals tavimore-render",
                         *compare(read_bounce(old_after, "Off", "enabled"), off_on_render))
    except (SetupError, wavfile.WavError, OSError, ET.ParseError) as error:
        print(f"ardour test: set-up failed: {error}", file=sys.stderr)
        print(f"ardour test: work folder kept: {work}", file=sys.stderr)
        return 2

    seconds = time.monotonic() - started
    if checks.failed:
        print(f"ardour test: {len(checks.failed)} of {checks.total} checks FAILED ({seconds:.0f} s): "
              + "; ".join(checks.failed))
        print(f"ardour test: work folder kept: {work}")
        return 1
    print(f"ardour test: all {checks.total} checks passed ({seconds:.0f} s)")
    if args.keep:
        print(f"ardour test: work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
