-- Creates the test session: one stereo track per name, each with Tavimore inserted pre-fader
-- and a placeholder region exactly as long as the test file. The placeholder is a bounce of
-- the empty track, so every Source, Region and Playlist entry in the saved session is written
-- by Ardour itself; the driver afterwards only re-points the placeholder's two sources at the
-- test file's two channels.
--
-- Usage: ardour7-lua create_session.lua DIR NAME RATE FRAMES MODULE MANIFEST TRACK...
--   MODULE    the plug-in's binary inside the bundle, as Ardour's scanner cached it
--   MANIFEST  written here: "placeholder ID CHANNEL" for each placeholder source

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
dofile(here .. "/session_common.lua")
SCRIPT = "create_session.lua"

local dir, name, rate, frames, module, manifest = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5], arg[6]
local tracks = {}
for i = 7, #arg do tracks[#tracks + 1] = arg[i] end
if not (dir and name and rate and frames and module and manifest and #tracks > 0) then
  fail("usage: create_session.lua DIR NAME RATE FRAMES MODULE MANIFEST TRACK...")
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

-- Ardour lists only VST3 plug-ins that its scanner has cached.
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.path == module then info = p end
end
if info == nil then fail("Ardour does not list a VST3 plug-in at " .. module .. " (is it in the scanner's cache?)") end
print("plug-in " .. info.name .. " by " .. info.creator .. " (" .. info.category .. "), " .. info.path)

local out = io.open(manifest, "w")
for _, track_name in ipairs(tracks) do
  local list = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
  if list:size() ~= 1 then fail("could not add the track " .. track_name) end
  local track = list:front()
  if track:name() ~= track_name then fail("the new track is called " .. track:name() .. ", not " .. track_name) end

  -- Automation in audio time: Ardour 7 keeps plug-in automation in music time by default,
  -- and converting frames to beats and back can move the points.
  local plugin = ARDOUR.LuaAPI.new_plugin_with_time_domain(Session, info.unique_id, ARDOUR.PluginType.VST3,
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
    out:write(string.format("placeholder %s %d\n", audio:source(c):to_stateful():id():to_s(), c))
  end
end
out:close()

save_and_close()
print("created " .. #tracks .. " tracks")
