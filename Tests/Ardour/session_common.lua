-- Helpers shared by the session scripts, loaded with dofile() from the script's own folder.

SCRIPT = "ardour"

function fail(message)
  io.stderr:write(SCRIPT .. ": " .. message .. "\n")
  io.stderr:flush()
  os.exit(1)
end

-- The headless engine: no audio device, no display.
function start_engine(rate)
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  if backend == nil or backend:isnil() then fail("the None (Dummy) audio backend is not available") end
  AudioEngine:set_sample_rate(rate)
  AudioEngine:set_buffer_size(1024)
end

function open_session(dir, name, rate)
  start_engine(rate)
  if load_session(dir, name) == nil then fail("could not open the session in " .. dir) end
  if Session:nominal_sample_rate() ~= rate then
    fail("the session runs at " .. Session:nominal_sample_rate() .. " Hz, not " .. rate)
  end
end

function save_and_close()
  if Session:save_state("", false, false, false, false, false) ~= 0 then fail("could not save the session") end
  close_session()
end

function track_named(name)
  local route = Session:route_by_name(name)
  if route:isnil() or route:to_track():isnil() then fail("no track named " .. name) end
  return route:to_track()
end

-- The Tavimore insert on a track.
function tavimore_on(track)
  local i = 0
  while true do
    local proc = track:nth_plugin(i)
    if proc:isnil() then break end
    local insert = proc:to_insert()
    if not insert:isnil() and insert:plugin(0):name() == "Tavimore" then return proc end
    i = i + 1
  end
  fail("no Tavimore insert on track " .. track:name())
end

-- Ardour's indices of the plug-in's controls, the same for both formats: the VST3 has the
-- framework's "Bypass" third, the LV2 only these two (its control ports 4 and 5).
ENABLE = 0
HPF = 1
BYPASS = 2

function param(proc, index)
  local value, ok = ARDOUR.LuaAPI.get_processor_param(proc, index)
  return value
end

function automation_control(proc, index)
  local ok = false
  local port = proc:to_insert():plugin(0):nth_parameter(index, ok)
  local control = proc:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
  if control:isnil() then fail("no automation control for parameter " .. index) end
  return control
end

-- "%.17g" keeps a double exact through text.
function exact(v)
  return string.format("%.17g", v)
end

-- Reports are lines of tab-separated fields (paths may hold spaces).

-- Every plug-in binary of ours that this process has mapped, from /proc/self/maps: shows which
-- bundle Ardour actually loaded.
function report_binaries(out)
  local seen = {}
  local maps = io.open("/proc/self/maps")
  if maps == nil then fail("cannot read /proc/self/maps") end
  for line in maps:lines() do
    local path = line:match("^%S+%s+%S+%s+%S+%s+%S+%s+%S+%s+(/.*)$")
    if path and not seen[path] and path:match("[^/]*$"):lower():find("tavimore", 1, true) then
      seen[path] = true
      out:write(string.format("binary\t%s\n", path))
    end
  end
  maps:close()
end

-- Where every region on the track reads its audio from.
function report_sources(out, track)
  local count = 0
  for region in track:playlist():region_list():iter() do
    local audio = region:to_audioregion()
    count = count + 1
    out:write(string.format("region\t%s\t%d\t%d\t%d\n", track:name(), region:position():samples(),
                            region:length():samples(), audio:n_channels()))
    for c = 0, audio:n_channels() - 1 do
      out:write(string.format("source\t%s\t%d\t%s\n", track:name(), c, audio:source(c):to_filesource():path()))
    end
  end
  if count == 0 then fail("track " .. track:name() .. " holds no region") end
end

-- What Ardour shows of the insert's switches, as "switch LABEL TRACK ACTIVE ENABLED ENABLE BYPASS":
-- the processor active or not (Ardour's own deactivation), its enable switch (the bypass button,
-- PluginInsert::enabled(); it follows the plug-in's designated enable control where there is
-- one), the Enable parameter, and the VST3's Bypass ("-" for the LV2, which has none).
function report_switch(out, track, label)
  local proc = tavimore_on(track)
  local insert = proc:to_insert()
  local port, refs = insert:plugin(0):nth_parameter(BYPASS, false)
  out:write(string.format("switch\t%s\t%s\t%s\t%s\t%s\t%s\n", label, track:name(),
                          proc:active() and "active" or "inactive", insert:enabled() and "enabled" or "disabled",
                          exact(param(proc, ENABLE)), refs[2] and exact(param(proc, BYPASS)) or "-"))
end

-- Ardour's own enable switch, as its bypass button sets it: PluginInsert::enable(). Processor's
-- activate() and deactivate() are another thing, Ardour's own bypass, which no plug-in control sees.
function switch_insert(track, on)
  tavimore_on(track):to_insert():enable(on)
end

-- Enable automation on the track, played: on from frame 0, off from frame `off_at` (discrete).
function automate_enable(out, track, off_at)
  local proc = tavimore_on(track)
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, ENABLE)
  if al:isnil() then fail("no automation list for Enable on " .. track:name()) end
  cl:clear_list()
  cl:set_interpolation(Evoral.InterpolationStyle.Discrete)
  cl:add(Temporal.timepos_t(0), 1, false, false)
  cl:add(Temporal.timepos_t(off_at), 0, false, false)
  local control = automation_control(proc, ENABLE)
  control:set_automation_state(ARDOUR.AutoState.Play)
  out:write(string.format("enable-automation\t%s\t%s\t%s\n", track:name(),
                          control:automation_state() == ARDOUR.AutoState.Play and "play" or "not-play",
                          cl:interpolation() == Evoral.InterpolationStyle.Discrete and "discrete" or "not-discrete"))
  for ev in cl:events():iter() do
    out:write(string.format("enable-event\t%s\t%d\t%s\n", track:name(), ev.when:samples(), exact(ev.value)))
  end
end

function report_params(out, track)
  local proc = tavimore_on(track)
  report_switch(out, track, "state")
  out:write(string.format("param\t%s\tEnable\t%s\n", track:name(), exact(param(proc, ENABLE))))
  out:write(string.format("param\t%s\tHPF\t%s\n", track:name(), exact(param(proc, HPF))))
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, HPF)
  local control = automation_control(proc, HPF)
  out:write(string.format("automation\t%s\t%s\t%s\n", track:name(),
                          control:automation_state() == ARDOUR.AutoState.Play and "play" or "not-play",
                          cl:interpolation() == Evoral.InterpolationStyle.Discrete and "discrete" or "not-discrete"))
  for ev in cl:events():iter() do
    out:write(string.format("event\t%s\t%d\t%s\n", track:name(), ev.when:samples(), exact(ev.value)))
  end
end

-- Renders the track's region from frame 0 through the chain up to and including `endpoint`,
-- or through the fader up to the main outs (without them, so without the panner) when
-- `endpoint` is nil. The result is a new region with one mono file per channel.
function bounce(out, track, frames, endpoint, kind)
  local region
  local name = track:name() .. "-" .. kind
  if endpoint == nil then
    region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
  else
    region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), endpoint, true, name)
  end
  if region:isnil() then fail("bouncing " .. name .. " failed") end
  local audio = region:to_audioregion()
  if audio:n_channels() ~= 2 then fail("bounce " .. name .. " has " .. audio:n_channels() .. " channels") end
  out:write(string.format("bounce\t%s\t%s\t%s\t%s\n", track:name(), kind,
                          audio:source(0):to_filesource():path(), audio:source(1):to_filesource():path()))
end
