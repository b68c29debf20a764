-- Opens the test session (its regions now play the test file), sets Tavimore's parameters,
-- writes HPF automation, bounces every track and saves.
--
-- Usage: ardour7-lua render_session.lua DIR NAME RATE FRAMES PLAN REPORT
--   PLAN    lines "set TRACK HPF ENABLE" (normalised values), "step TRACK FRAME HPF"
--           (discrete HPF automation, played back) and "switch-off TRACK" (Ardour's own enable
--           switch set off after the bounces, before saving)
--   REPORT  written here: what Ardour holds and where each bounce went (see session_common.lua)

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
dofile(here .. "/session_common.lua")
SCRIPT = "render_session.lua"

local dir, name, rate, frames, plan, report = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5], arg[6]
if not (dir and name and rate and frames and plan and report) then
  fail("usage: render_session.lua DIR NAME RATE FRAMES PLAN REPORT")
end

local order, settings, steps, switched_off = {}, {}, {}, {}
for line in io.lines(plan) do
  local t, hpf, enable = line:match("^set (%S+) (%S+) (%S+)$")
  local off = line:match("^switch%-off (%S+)$")
  if t then
    order[#order + 1] = t
    settings[t] = { hpf = tonumber(hpf), enable = tonumber(enable) }
  elseif off then
    switched_off[#switched_off + 1] = off
  else
    local st, at, value = line:match("^step (%S+) (%d+) (%S+)$")
    if not st then fail("cannot read the plan line: " .. line) end
    steps[st] = steps[st] or {}
    table.insert(steps[st], { at = tonumber(at), value = tonumber(value) })
  end
end

open_session(dir, name, rate)
local out = io.open(report, "w")

for _, track_name in ipairs(order) do
  local track = track_named(track_name)
  report_sources(out, track)

  -- Unity gain; the bounces below stop before the panner anyway.
  track:gain_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  track:trim_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

  local proc = tavimore_on(track)
  ARDOUR.LuaAPI.set_processor_param(proc, HPF, settings[track_name].hpf)
  ARDOUR.LuaAPI.set_processor_param(proc, ENABLE, settings[track_name].enable)

  if steps[track_name] then
    -- Discrete interpolation holds each point's value up to the next point, so the value of
    -- every frame is known exactly.
    local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, HPF)
    if al:isnil() then fail("no automation list for HPF on " .. track_name) end
    cl:clear_list()
    if not cl:set_interpolation(Evoral.InterpolationStyle.Discrete) then
      fail("the HPF automation does not take discrete interpolation")
    end
    for _, s in ipairs(steps[track_name]) do
      cl:add(Temporal.timepos_t(s.at), s.value, false, false)
    end
    automation_control(proc, HPF):set_automation_state(ARDOUR.AutoState.Play)
  end
end

-- No pause for the engine: Ardour queues a parameter change for the plug-in's next block,
-- which is the bounce's first at the latest (a bounce holds the engine's process lock).

for _, track_name in ipairs(order) do
  local track = track_named(track_name)
  report_params(out, track)
  bounce(out, track, frames, tavimore_on(track), "pre")
  bounce(out, track, frames, nil, "post")
end
for _, track_name in ipairs(switched_off) do
  local track = track_named(track_name)
  switch_insert(track, false)
  report_switch(out, track, "saved")
end
report_binaries(out)
out:close()

save_and_close()
print("rendered " .. #order .. " tracks and saved")
