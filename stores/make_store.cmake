# Makes a store from its syllables' WAV files with `yinclip store`, after the fallback clip.
#
#   cmake -DESPEAK=... -DESPEAK_PATH=... -DSOX=... -DYINCLIP=... -DVOICE=...
#         -DNOYIN="dui4 bu5 qi3" -DNEUTRAL=5 -DSYLLABLES=syllables.txt -DWAV=<dir> -DSTORE=<dir>
#         -P make_store.cmake
#
# WAV holds <syllable>.wav for every line of SYLLABLES (say_batch.cmake); a WAV file of a
# syllable no longer listed is removed. NOYIN is said into WAV/NOYIN.wav, which yinclip makes
# the store's NOYIN.YIN. STORE's YIN directory is made afresh, with index.txt. Every clip is
# levelled to one active speech level, the neutral tone's (NEUTRAL, the digit that ends its
# names; empty for none) a little below.
cmake_minimum_required(VERSION 3.22)

foreach(var ESPEAK ESPEAK_PATH SOX YINCLIP VOICE NOYIN SYLLABLES WAV STORE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_store.cmake: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/say.cmake)
set(LEVEL_DBFS -20)

file(STRINGS ${SYLLABLES} syllables)
file(GLOB wavs RELATIVE ${WAV} ${WAV}/*.wav)
foreach(wav IN LISTS wavs)
  string(REGEX REPLACE "\\.wav$" "" name ${wav})
  if(NOT name IN_LIST syllables)
    file(REMOVE ${WAV}/${wav})
  endif()
endforeach()
foreach(syllable IN LISTS syllables)
  if(NOT EXISTS ${WAV}/${syllable}.wav)
    message(FATAL_ERROR "make_store.cmake: ${WAV}/${syllable}.wav was not said")
  endif()
endforeach()

say("${NOYIN}" ${WAV}/NOYIN.wav ${WAV}/.raw-noyin.wav)
file(REMOVE_RECURSE ${STORE}/YIN)
# Every clip one active level, well below full scale: peaks of 8-bit speech stay unclipped.
set(level --level ${LEVEL_DBFS})
if(NEUTRAL)
  list(APPEND level --neutral ${NEUTRAL})
endif()
execute_process(COMMAND ${YINCLIP} store ${WAV} -o ${STORE} --rate 11025 ${level}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "yinclip store failed (${rc}):\n${err}")
endif()
