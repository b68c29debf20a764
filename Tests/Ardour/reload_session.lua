-- Reopens the saved test session, reports what Ardour restored and bounces every track again.
--
-- Usage: ardour7-lua reload_session.lua DIR NAME RATE FRAMES REPORT TRACK...

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
dofile(here .. "/session_common.lua")
SCRIPT = "reload_session.lua"

local dir, name, rate, frames, report = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5]
local tracks = {}
for i = 6, #arg do tracks[#tracks + 1] = arg[i] end
if not (dir and name and rate and frames and report and #tracks > 0) then
  fail("usage: reload_session.lua DIR NAME RATE FRAMES REPORT TRACK...")
end

open_session(dir, name, rate)

local out = io.open(report, "w")
for _, track_name in ipairs(tracks) do
  local track = track_named(track_name)
  report_sources(out, track)
  report_params(out, track)
  bounce(out, track, frames, tavimore_on(track), "reloaded")
end

-- The restored HPF of a track saved with Enable off, heard: switch it on and bounce once more.
local off = track_named("Off")
-- The change reaches the plug-in with the bounce's first block at the latest; no pause.
ARDOUR.LuaAPI.set_processor_param(tavimore_on(off), ENABLE, 1)
bounce(out, off, frames, tavimore_on(off), "enabled")
report_binaries(out)
out:close()

-- Nothing to keep: the reloaded session stays as it was saved.
close_session()
print("reloaded and bounced " .. #tracks .. " tracks")
