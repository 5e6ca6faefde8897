# Makes the demo: the clip store of spoken words, the fallback clip and the play-list.
#
#   cmake -DESPEAK=... -DSOX=... -DYINCLIP=... -DWORDS=words.txt -DSENTENCE=sentence.txt
#         -DOUT=<dir> [-DVOICE=en] [-DSPEED=170] [-DRATE=11025] -P make_store.cmake
#
# OUT receives store/YIN/f<name>.YIN for every word of WORDS, NOYIN.YIN (the fallback clip,
# "sorry") and qdxtemp.tmp, the play-list that speaks SENTENCE. Its directory line is
# "D:\store", so a run maps drive D: to OUT with CLIPVOICE_DRIVE_D.
#
# A play-list line speaks at most 5000 samples (0.45 s at 11025 Hz), so a word longer than
# that gets several lines on the same clip, one window after the other. A line "w A B"
# plays the samples A+1 to B of the clip (counted from 0 in speaking order; a first bound of
# 0 stands for 45), so the windows "w 0 5045", "w 5045 N-1" join without a gap. Each word
# starts with 5 ms of silence (55 samples), so the 46 samples that "0" skips are silent.
# The clips are made at 11025 Hz: clipjoin's voice file plays every block at 11111 Hz,
# lptsay's timer ticks at 11048 Hz, so all paths speak at nearly the same pitch.
cmake_minimum_required(VERSION 3.22)

foreach(var ESPEAK SOX YINCLIP WORDS SENTENCE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_store.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED VOICE)
  set(VOICE en)
endif()
if(NOT DEFINED SPEED)
  set(SPEED 170)
endif()
if(NOT DEFINED RATE)
  set(RATE 11025)
endif()
set(max_span 5000)   # the longest stretch one play-list line can speak
set(header_bytes 44) # a clip's header; its samples follow

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${err}")
  endif()
endfunction()

# Says `text` into `wav`: espeak-ng, then sox trims the silence at both ends and puts 5 ms
# before the word and 50 ms after it.
function(say text wav)
  get_filename_component(dir ${wav} DIRECTORY)
  set(raw ${dir}/raw.wav)
  run(${ESPEAK} -v ${VOICE} -s ${SPEED} -w ${raw} "${text}")
  run(${SOX} ${raw} ${wav} silence 1 0.005 0.3% reverse silence 1 0.005 0.3% reverse
      pad 0.005 0.05)
  file(REMOVE ${raw})
endfunction()

# The number of samples of a clip, from its header's wavlen (bytes 40 to 43, little-endian).
function(clip_samples clip out_var)
  file(READ ${clip} hex OFFSET 40 LIMIT 4 HEX)
  set(n 0)
  foreach(pos 6 4 2 0)
    string(SUBSTRING ${hex} ${pos} 2 byte)
    math(EXPR n "${n} * 256 + 0x${byte}")
  endforeach()
  file(SIZE ${clip} size)
  math(EXPR expected "${size} - ${header_bytes}")
  if(NOT n EQUAL expected)
    message(FATAL_ERROR "${clip}: wavlen ${n} but ${expected} bytes of samples")
  endif()
  set(${out_var} ${n} PARENT_SCOPE)
endfunction()

set(work ${OUT}/.work)
file(REMOVE_RECURSE ${work} ${OUT}/store ${OUT}/qdxtemp.tmp ${OUT}/NOYIN.YIN)
file(MAKE_DIRECTORY ${work}/words ${work}/noyin ${OUT}/store/YIN)

# The words.
file(STRINGS ${WORDS} lines)
set(names)
set(wavs)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^[ \t]*([^ \t]+)[ \t]+(.+)$")
    message(FATAL_ERROR "${WORDS}: a line needs a name and a text: ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(text ${CMAKE_MATCH_2})
  say("${text}" ${work}/words/${name}.wav)
  list(APPEND names ${name})
  list(APPEND wavs ${work}/words/${name}.wav)
endforeach()
run(${YINCLIP} encode ${wavs} -o ${OUT}/store/YIN --rate ${RATE})

# The fallback clip, spoken when a clip can't be: it lies beside the play-list.
say("sorry" ${work}/noyin/NOYIN.wav)
run(${YINCLIP} encode ${work}/noyin/NOYIN.wav -o ${work}/noyin --rate ${RATE})
file(RENAME ${work}/noyin/fNOYIN.YIN ${OUT}/NOYIN.YIN)

# The play-list, with DOS line ends as a DOS caller writes them.
set(cr "\r")
set(list "D:\\store${cr}\n")
file(STRINGS ${SENTENCE} sentence REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" sentence "${sentence}")
foreach(word IN LISTS sentence)
  if(word STREQUAL "")
    continue()
  endif()
  if(NOT word IN_LIST names)
    message(FATAL_ERROR "${SENTENCE}: \"${word}\" is not a word of ${WORDS}")
  endif()
  clip_samples(${OUT}/store/YIN/f${word}.YIN n)
  math(EXPR last "${n} - 1")  # the last sample of the clip
  math(EXPR to "45 + ${max_span}")
  if(to GREATER last)
    set(to ${last})
  endif()
  if(NOT to GREATER 45)
    message(FATAL_ERROR "${word}: a clip of ${n} samples is too short to speak")
  endif()
  string(APPEND list "${word} 0 ${to}${cr}\n")
  while(to LESS last)
    set(from ${to})
    math(EXPR to "${from} + ${max_span}")
    if(to GREATER last)
      set(to ${last})
    endif()
    string(APPEND list "${word} ${from} ${to}${cr}\n")
  endwhile()
endforeach()
file(REMOVE_RECURSE ${work})
file(WRITE ${OUT}/qdxtemp.tmp "${list}")
