# praat's pitch track of every WAV file in a directory: DIR/<name>.f0, the F0 in Hz every
# 10 ms (0 where unvoiced), for voice_bench store's F0DIR.
#   praat --run bench/voice_pitch.praat DIR
form Pitch tracks
  sentence dir .
endform
files = Create Strings as file list: "files", dir$ + "/*.wav"
n = Get number of strings
for i to n
  selectObject: files
  name$ = Get string: i
  sound = Read from file: dir$ + "/" + name$
  track$ = ""
  # To Pitch needs three periods of the floor: a shorter clip has no track
  duration = Get total duration
  if duration > 0.06
    pitch = To Pitch: 0.01, 60, 500
    frames = Get number of frames
    for f to frames
      hz = Get value in frame: f, "Hertz"
      if hz = undefined
        hz = 0
      endif
      track$ = track$ + fixed$(hz, 2) + newline$
    endfor
    removeObject: pitch
  endif
  writeFile: dir$ + "/" + (name$ - ".wav") + ".f0", track$
  removeObject: sound
endfor
