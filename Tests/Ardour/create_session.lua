-- Creates the test session: one stereo track per name, each with Tavimore inserted pre-fader
-- and a placeholder region exactly as long as the test file. The placeholder is a bounce of
-- the empty track, so every Source, Region and Playlist entry in the saved session is written
-- by Ardour itself; the driver afterwards only re-points the placeholder's two sources at the
-- test file's two channels.
--
-- Usage: ardour7-lua create_session.lua DIR NAME RATE FRAMES FORMAT ID MANIFEST TRACK...
--   FORMAT    VST3 or LV2
--   ID        VST3: the plug-in's binary inside the bundle, as Ardour's scanner cached it;
--             LV2: the plug-in's URI
--   MANIFEST  written here, tab-separated: "placeholder ID CHANNEL" for each placeholder
--             source, then what Ardour lists for the plug-in ("plugin ..."), its parameters
--             ("parameter INDEX PORT LABEL"), every LV2 plug-in it lists ("lv2 URI") and the
--             plug-in binaries it has loaded ("binary PATH")

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
dofile(here .. "/session_common.lua")
SCRIPT = "create_session.lua"

local dir, name, rate, frames, format, id, manifest =
  arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5], arg[6], arg[7]
local tracks = {}
for i = 8, #arg do tracks[#tracks + 1] = arg[i] end
local plugin_type = ({ VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 })[format or ""]
if not (dir and name and rate and frames and plugin_type and id and manifest and #tracks > 0) then
  fail("usage: create_session.lua DIR NAME RATE FRAMES VST3|LV2 ID MANIFEST TRACK...")
end

start_engine(rate)
if create_session(dir, name, rate) == nil then fail("could not create a session in " .. dir) end
if Session:nominal_sample_rate() ~= rate then
  fail("the session runs at " .. Session:nominal_sample_rate() .. " Hz, not " .. rate)
end
print("session " .. Session:path() .. " at " .. Session:nominal_sample_rate() .. " Hz on the "
      .. AudioEngine:current_backend_name() .. " backend")

-- Bounces are written as 32-bit float WAV.
Session:cfg().native_file_header_format = ARDOUR.HeaderFormat.WAVE
Session:cfg().native_file_data_format = ARDOUR.SampleFormat.Float

-- Ardour lists only VST3 plug-ins that its scanner has cached, by the binary's path; LV2
-- plug-ins come from the LV2 path, by URI (their path is a placeholder).
local lv2_listed = {}
local info, found = nil, 0
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 then lv2_listed[#lv2_listed + 1] = p.unique_id end
  if p.type == plugin_type and ((format == "VST3" and p.path == id) or (format == "LV2" and p.unique_id == id)) then
    info = p
    found = found + 1
  end
end
if info == nil then fail("Ardour does not list a " .. format .. " plug-in " .. id .. " (is it in the scanner's cache, on the LV2 path?)") end
if found ~= 1 then fail("Ardour lists " .. found .. " " .. format .. " plug-ins " .. id) end
print("plug-in " .. info.name .. " by " .. info.creator .. " (" .. info.category .. "), " .. info.unique_id .. ", " .. info.path)

local out = io.open(manifest, "w")
out:write(string.format("plugin\t%s\t%s\t%s\t%d\t%d\n", info.name, info.creator, info.category,
                        info.n_inputs:n_audio(), info.n_outputs:n_audio()))
-- Every LV2 plug-in Ardour found: only those on the test's LV2 path.
for _, uri in ipairs(lv2_listed) do out:write(string.format("lv2\t%s\n", uri)) end
for _, track_name in ipairs(tracks) do
  local list = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
  if list:size() ~= 1 then fail("could not add the track " .. track_name) end
  local track = list:front()
  if track:name() ~= track_name then fail("the new track is called " .. track:name() .. ", not " .. track_name) end

  -- Automation in audio time: Ardour 7 keeps plug-in automation in music time by default,
  -- and converting frames to beats and back can move the points.
  local plugin = ARDOUR.LuaAPI.new_plugin_with_time_domain(Session, info.unique_id, plugin_type,
                                                           Temporal.TimeDomain.AudioTime, "")
  if plugin:isnil() then fail("could not instantiate " .. info.name) end
  -- Before the fader (index 0 of the pre-fader section).
  if track:add_processor_by_index(plugin, 0, nil, true) ~= 0 then fail("could not insert the plug-in on " .. track_name) end

  local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false,
                                    track_name .. "-placeholder")
  if region:isnil() then fail("could not bounce a placeholder on " .. track_name) end
  local audio = region:to_audioregion()
  if audio:n_channels() ~= 2 or region:length():samples() ~= frames then
    fail("the placeholder on " .. track_name .. " has " .. audio:n_channels() .. " channels and "
         .. region:length():samples() .. " frames")
  end
  -- No fades: the region must play the file unchanged from its first frame to its last.
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
  for c = 0, 1 do
    out:write(string.format("placeholder\t%s\t%d\n", audio:source(c):to_stateful():id():to_s(), c))
  end
end

-- Ardour's parameter indices for the plug-in, with the port each stands for.
local plugin = tavimore_on(track_named(tracks[1])):to_insert():plugin(0)
for index = 0, 15 do
  local port, refs = plugin:nth_parameter(index, false)
  if not refs[2] then break end
  local rv, descriptor = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
  if rv ~= 0 then fail("no descriptor for parameter " .. index) end
  out:write(string.format("parameter\t%d\t%d\t%s\n", index, port, descriptor[2].label))
end
report_binaries(out)
out:close()

save_and_close()
print("created " .. #tracks .. " tracks")
