-- Orvel in Ardour, one step per process (ORVEL_STEP), on the "None (Dummy)" backend:
--   create   a session with one stereo track holding a 997 Hz sine region of peak 1.0
--   bounce   Orvel inserted (ORVEL_FORMAT LV2 or VST3): bounces with the clipper HARD at -6 dB,
--            again after a block-size change, with the clipper off against the track without
--            Orvel; at 8x oversampling (LV2), the latency Ardour reads and the bounce against the
--            one at 1x; then five other parameters set and the session saved
--   reopen   the saved session in a fresh process: the five parameters as restored
-- Results are printed as "RESULT <name> <value>" lines for the calling script.

local dir = os.getenv ("ORVEL_SESSION_DIR")
local name = "orvel"
local step = os.getenv ("ORVEL_STEP")
local format = os.getenv ("ORVEL_FORMAT")
local rate, frames, hz = 48000, 96000, 997

local function result (key, value) print ("RESULT " .. key .. " " .. tostring (value)) end

-- The sine as Ardour's import would leave it: one mono float WAV per channel in the session's
-- audio folder, two sources, a whole-file region and the region on the track's playlist.
-- (The session's Lua has no import call.)
local function addSineRegion ()
    for ch = 0, 1 do
        -- The audio folder is named after the session's folder.
        local folder = dir:match ("([^/]+)/*$")
        local f = assert (io.open (string.format ("%s/interchange/%s/audiofiles/sine-%d.wav", dir, folder, ch), "wb"))
        local bytes = frames * 4
        f:write ("RIFF", string.pack ("<I4", 36 + bytes), "WAVE", "fmt ",
                 string.pack ("<I4I2I2I4I4I2I2", 16, 3, 1, rate, rate * 4, 4, 32), "data", string.pack ("<I4", bytes))
        -- Scaled so that its largest sample is exactly 1.0.
        local largest = 0
        for i = 0, frames - 1 do largest = math.max (largest, math.abs (math.sin (2 * math.pi * hz * i / rate))) end
        local chunk = {}
        for i = 0, frames - 1 do
            chunk[#chunk + 1] = string.pack ("<f", math.sin (2 * math.pi * hz * i / rate) / largest)
            if #chunk == 4096 then f:write (table.concat (chunk)); chunk = {} end
        end
        f:write (table.concat (chunk))
        f:close ()
    end

    local path = string.format ("%s/%s.ardour", dir, name)
    local f = assert (io.open (path, "rb")); local xml = f:read ("a"); f:close ()
    local length = "a" .. (frames * (282240000 // rate)) .. "@a0" -- superclock ticks
    local function region (id, wholeFile)
        return string.format ('<Region name="sine" whole-file="%d" start="a0" length="%s" position="a0" sync-position="a0" '
            .. 'id="%d" type="audio" first-edit="nothing" source-0="90001" master-source-0="90001" '
            .. 'source-1="90002" master-source-1="90002" channels="2"/>', wholeFile, length, id)
    end
    local sources = '<Sources>\n'
    for ch = 0, 1 do
        sources = sources .. string.format ('    <Source name="sine-%d.wav" type="audio" flags="" id="%d" captured-for="" channel="0" origin="" gain="1"/>\n', ch, 90001 + ch)
    end
    local n
    xml, n = xml:gsub ('<Sources/>', sources .. '  </Sources>', 1); assert (n == 1)
    xml, n = xml:gsub ('<Regions/>', '<Regions>\n    ' .. region (90010, 1) .. '\n  </Regions>', 1); assert (n == 1)
    xml, n = xml:gsub ('(<Playlist id="%d+" name="T" type="audio"[^>]-)/>', '%1>\n      ' .. region (90011, 0) .. '\n    </Playlist>', 1); assert (n == 1)
    xml, n = xml:gsub ('id%-counter="%d+"', 'id-counter="90100"', 1); assert (n == 1)
    f = assert (io.open (path, "wb")); f:write (xml); f:close ()
end

local function samplesOf (region)
    local readable = region:to_audioregion ():to_readable ()
    assert (readable:n_channels () == 2, "the bounce is not stereo")
    local out = {}
    for ch = 0, 1 do
        local buffer = ARDOUR.DSP.DspShm (frames)
        local got = readable:read (buffer:to_float (0), 0, frames, ch)
        assert (got == frames, "the bounce is short")
        out[ch] = buffer:to_float (0):array ()
    end
    return out
end

local function bounce (track, label)
    local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), track:main_outs (), false, label, false)
    assert (not region:isnil (), "the bounce failed")
    return region
end

local function peakOf (region)
    local s = samplesOf (region)
    local peak = 0
    for ch = 0, 1 do
        for i = 1, frames do peak = math.max (peak, math.abs (s[ch][i])) end
    end
    return peak
end

-- The parameters by name: VST3 ones are plug-in controls (normalised 0 to 1), LV2 ones the
-- plug-in's properties (in their own units).
local function controls (insert)
    local found = {}
    if format == "VST3" then
        local plugin = insert:to_insert ():plugin (0)
        for i = 0, plugin:parameter_count () - 1 do
            if plugin:parameter_is_control (i) and plugin:parameter_is_input (i) then
                found[plugin:parameter_label (i)] = { index = i }
            end
        end
    else
        local a = insert:to_automatable ()
        for param in a:all_automatable_params ():iter () do
            local c = a:automation_control (param, false)
            local key = c:name ():match ("^property%-urn:quarnel:orvel:(.+)$")
            if key then found[key] = { control = c } end
        end
    end
    return found
end

local function set (insert, c, value)
    if c.index then
        ARDOUR.LuaAPI.set_processor_param (insert, c.index, value)
    else
        c.control:set_value (value, PBD.GroupControlDisposition.NoGroup)
    end
end

-- name per format: VST3 label and normalised value, LV2 property and value.
local settings = {
    clipOn   = { "Clip ON", 1, "clipEnabled", 1 },
    clipOff  = { "Clip ON", 0, "clipEnabled", 0 },
    hard     = { "Clip Mode", 1, "clipMode", 4 },
    minus6   = { "Clip Threshold", math.sqrt (12 / 18), "clipThresh", -6 },
    os1      = { "Oversampling", 0, "oversampling", 0 },
    os8      = { "Oversampling", 0.75, "oversampling", 3 },
}
local function apply (insert, found, key)
    local s = settings[key]
    local c = format == "VST3" and found[s[1]] or found[s[3]]
    assert (c, "no parameter for " .. key)
    set (insert, c, format == "VST3" and s[2] or s[4])
end

-- The newest LV2 state Ardour saved for the session's plug-in (plugins/<id>/state<n>/state.ttl).
function newestLv2State ()
    local newest, number = nil, -1
    local listing = io.popen ('ls -d "' .. dir .. '"/plugins/*/state*/state.ttl 2>/dev/null')
    for path in listing:lines () do
        local n = tonumber (path:match ("/state(%d+)/state%.ttl$"))
        if n and n > number then newest, number = path, n end
    end
    listing:close ()
    assert (newest, "Ardour saved no LV2 state")
    local f = assert (io.open (newest, "rb")); local text = f:read ("a"); f:close ()
    return assert (text:match ('<urn:quarnel:orvel:StateString> "([^"]*)"'), "no Orvel state in " .. newest)
end

-- Orvel's saved state: the framework's text form of a memory block ("<size>.<6-bit digits>",
-- least significant bits first), holding clip threshold, colour (floats), mode (int), the
-- switch (a byte, always 0), threshold and window (floats), little-endian.
function readOrvelState (text)
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local size, digits = text:match ("^(%d+)%.(.*)$")
    size = assert (tonumber (size), "not a state block: " .. text)
    local bytes = {}
    for i = 1, size do bytes[i] = 0 end
    local bit = 0
    for c in digits:gmatch (".") do
        local digit = assert (alphabet:find (c, 1, true), "bad digit") - 1
        for b = 0, 5 do
            local at = bit + b
            if (digit >> b) & 1 == 1 and at // 8 < size then
                bytes[at // 8 + 1] = bytes[at // 8 + 1] | (1 << (at % 8))
            end
        end
        bit = bit + 6
    end
    local raw = string.char (table.unpack (bytes))
    local clipThresh, clipColor, clipMode, switch, threshold, window = string.unpack ("<f<f<i4B<f<f", raw)
    return { clipThresh = clipThresh, clipColor = clipColor, clipMode = clipMode, switch = switch,
             threshold = threshold, window = window }
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if step == "create" then
    assert (create_session (dir, name, rate), "cannot create the session")
    Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    Session:save_state ("", false, false, false, false, false)
    close_session ()
    addSineRegion ()
    result ("created", 1)

elseif step == "bounce" then
    assert (load_session (dir, name), "cannot load the session")
    local track = Session:route_by_name ("T"):to_track ()
    local plain = samplesOf (bounce (track, "plain"))
    result ("plain_peak", peakOf (bounce (track, "plain2")))

    local uri = format == "LV2" and "urn:quarnel:orvel" or "Orvel"
    local insert = ARDOUR.LuaAPI.new_plugin (Session, uri, format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3, "")
    assert (not insert:isnil (), "Orvel did not load")
    assert (track:add_processor_by_index (insert, 0, nil, true) == 0, "Orvel was not inserted")
    local found = controls (insert)

    apply (insert, found, "hard")
    apply (insert, found, "minus6")
    apply (insert, found, "clipOn")
    result ("clipped_peak", peakOf (bounce (track, "clipped")))

    -- The engine's block size changes: the host prepares its plug-ins again.
    AudioEngine:set_buffer_size (256)
    result ("clipped_after_block_change_peak", peakOf (bounce (track, "clipped2")))

    apply (insert, found, "clipOff")
    local off = samplesOf (bounce (track, "off"))
    local differing = 0
    for ch = 0, 1 do
        for i = 1, frames do
            if off[ch][i] ~= plain[ch][i] then differing = differing + 1 end
        end
    end
    result ("off_differing_samples", differing)

    -- Oversampling at 8x: the latency Ardour reads from Orvel, and a bounce against the same at 1x
    -- (the offset between the two, from their cross-correlation: 0 when the bounce compensates).
    -- Ardour offers a VST3 plug-in's parameters that may not be automated nowhere, this one among
    -- them: there it is set in Orvel's own editor only.
    local oversampling = found[format == "VST3" and "Oversampling" or "oversampling"]
    result ("oversampling_offered", oversampling and 1 or 0)
    if oversampling then
        apply (insert, found, "clipOn")
        local at1 = samplesOf (bounce (track, "os1"))
        -- The track's latency as Ardour works it out: Orvel is the one processor on it with any.
        result ("latency_1x", track:signal_latency ())
        apply (insert, found, "os8")
        bounce (track, "settle8") -- an LV2 property reaches the plug-in with its next run
        ARDOUR.LuaAPI.usleep (400000) -- the plug-in passes the change on on its own timer
        result ("latency_8x", track:signal_latency ())
        local at8 = samplesOf (bounce (track, "os8"))
        local bestLag, bestSum = 0, -1
        for lag = -80, 80 do
            local sum = 0
            for i = 2001, 12000 do sum = sum + at1[0][i] * at8[0][i + lag] end
            if sum > bestSum then bestLag, bestSum = lag, sum end
        end
        result ("bounce_offset_8x", bestLag)
        local largest = 0
        for i = 2001, 90000 do largest = math.max (largest, math.abs (at8[0][i + bestLag] - at1[0][i])) end
        result ("bounce_difference_8x", largest)
        apply (insert, found, "os1")
        apply (insert, found, "clipOff")
    end

    -- Five other parameters away from their defaults, then saved.
    local others = format == "VST3"
        and { { "Threshold", 0.25 }, { "Window", 0.5 }, { "Clip Mode", 0.75 }, { "Clip Threshold", 0.5 }, { "Color", 0.3 } }
        or  { { "threshold", -42 }, { "window", 2500 }, { "clipMode", 3 }, { "clipThresh", -9 }, { "clipColor", 0.3 } }
    for _, p in ipairs (others) do
        set (insert, assert (found[p[1]], "no " .. p[1]), p[2])
    end
    -- LV2 property changes reach the plug-in with its next run: one more bounce delivers them.
    bounce (track, "settle")
    Session:save_state ("", false, false, false, false, false)
    close_session ()

elseif step == "reopen" then
    assert (load_session (dir, name), "cannot load the session")
    local track = Session:route_by_name ("T")
    local insert = track:nth_plugin (0)
    assert (not insert:isnil (), "Orvel is not in the reopened session")
    if format == "VST3" then
        local found = controls (insert)
        for _, key in ipairs ({ "Threshold", "Window", "Clip Mode", "Clip Threshold", "Color", "Clip ON" }) do
            result ("restored_" .. (key:gsub (" ", "_")), ARDOUR.LuaAPI.get_processor_param (insert, found[key].index, true))
        end
    else
        -- Ardour keeps no copy of LV2 property values: the plug-in, restored from the saved
        -- session, saves its state again, and that state is read back.
        Session:save_state ("", false, false, false, false, false)
        local state = readOrvelState (newestLv2State ())
        for key, v in pairs (state) do result ("restored_" .. key, v) end
    end
    result ("reopened", 1)
    close_session ()
end
