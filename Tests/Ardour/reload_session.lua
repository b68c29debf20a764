-- Reopens the saved test session, reports what Ardour restored and bounces every track again;
-- then switches "Fixed" off and on with Ardour's own enable switch, plays Enable automation on
-- it, switches "Off" on with Ardour's switch and then with its Enable parameter, bouncing after
-- each. The tracks "Fixed" and "Off" are expected among TRACK.
--
-- Usage: ardour7-lua reload_session.lua DIR NAME RATE FRAMES ENABLE_OFF_AT REPORT TRACK...
--   ENABLE_OFF_AT  the frame where the Enable automation on "Fixed" switches it off

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
dofile(here .. "/session_common.lua")
SCRIPT = "reload_session.lua"

local dir, name, rate, frames, off_at, report = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), tonumber(arg[5]), arg[6]
local tracks = {}
for i = 7, #arg do tracks[#tracks + 1] = arg[i] end
if not (dir and name and rate and frames and off_at and report and #tracks > 0) then
  fail("usage: reload_session.lua DIR NAME RATE FRAMES ENABLE_OFF_AT REPORT TRACK...")
end

open_session(dir, name, rate)

local out = io.open(report, "w")
for _, track_name in ipairs(tracks) do
  local track = track_named(track_name)
  report_sources(out, track)
  report_params(out, track)
  bounce(out, track, frames, tavimore_on(track), "reloaded")
end

-- Each change below reaches the plug-in with the next bounce's first block at the latest; no pause.

-- Ardour's own enable switch, off and on again, as its bypass button sets it.
local fixed = track_named("Fixed")
switch_insert(fixed, false)
report_switch(out, fixed, "switched-off")
bounce(out, fixed, frames, tavimore_on(fixed), "switched-off")
switch_insert(fixed, true)
report_switch(out, fixed, "switched-on")
bounce(out, fixed, frames, tavimore_on(fixed), "switched-on")

-- Enable automation, played.
automate_enable(out, fixed, off_at)
bounce(out, fixed, frames, tavimore_on(fixed), "enable-automated")

-- The restored HPF of a track saved with Enable off, heard: switch it on with Ardour's switch,
-- bounce, then with its Enable parameter, and bounce once more.
local off = track_named("Off")
switch_insert(off, true)
report_switch(out, off, "switched-on")
bounce(out, off, frames, tavimore_on(off), "switched-on")
ARDOUR.LuaAPI.set_processor_param(tavimore_on(off), ENABLE, 1)
report_switch(out, off, "enabled")
bounce(out, off, frames, tavimore_on(off), "enabled")
report_binaries(out)
out:close()

-- Nothing to keep: the reloaded session stays as it was saved.
close_session()
print("reloaded and bounced " .. #tracks .. " tracks")
