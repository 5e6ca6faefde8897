# say(TEXT WAV RAW [SKIP [WPM]]): espeak-ng says TEXT with VOICE, found in the data directory
# ESPEAK_PATH, into RAW; sox trims it into WAV. With SKIP, TEXT is phonemes whose first SKIP
# phonemes are a carrier, which CUT (espeak_cut) leaves out; WPM, when not empty, is the rate.
function(say text wav raw)
  set(rate)
  if(ARGC GREATER 4 AND ARGV4)
    set(rate -s ${ARGV4})
  endif()
  if(ARGC GREATER 3 AND ARGV3)
    execute_process(COMMAND ${CUT} ${rate} ${ESPEAK_PATH} ${VOICE} ${ARGV3} "${text}" ${raw}
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  else()
    execute_process(COMMAND ${ESPEAK} --path=${ESPEAK_PATH} -v ${VOICE} ${rate} -w ${raw} "${text}"
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "espeak-ng -v ${VOICE} failed (${rc}) on \"${text}\":\n${err}")
  endif()
  execute_process(COMMAND ${SOX} ${raw} ${wav} silence 1 0.005 0.3% reverse silence 1 0.005 0.3%
                          reverse pad 0.005 0.02
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox failed (${rc}) on ${raw}:\n${err}")
  endif()
  file(REMOVE ${raw})
endfunction()

# said(SYLLABLE OUT): what espeak-ng is given for SYLLABLE: its phonemes when SAID (a file of
# "syllable [[phonemes]]" lines) lists it, else its name.
function(said syllable out)
  set(text "${syllable}")
  if(DEFINED SAID AND EXISTS "${SAID}")
    file(STRINGS ${SAID} lines REGEX "^${syllable} ")
    if(lines)
      list(GET lines 0 line)
      string(REGEX REPLACE "^[^ ]+ +" "" text "${line}")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# carried(SYLLABLE OUT SKIP WPM): what espeak-ng is given for SYLLABLE as phonemes, "[[...]]",
# when CARRIER (a voice's phoneme rules) changes how espeak-ng would say it, else empty; SKIP
# is how many phonemes of it CUT leaves out (1 for a carrier, else 0), WPM its rate (empty for
# espeak-ng's own). The rules, by line:
#   initials I...     the initials (as espeak-ng -x spells them) said after a carrier
#   TONE CARRIER      the carrier vowel of a tone
#   medial FROM TO    FROM said as TO (a glide as its rhyme's diphthong)
#   long TONE...      tones whose vowel is said long
#   rate TONE WPM     a tone said at a rate of its own
function(carried syllable out skip wpm)
  set(${out} "" PARENT_SCOPE)
  set(${skip} 0 PARENT_SCOPE)
  set(${wpm} "" PARENT_SCOPE)
  if(NOT CUT OR NOT DEFINED CARRIER OR NOT EXISTS "${CARRIER}")
    return()
  endif()
  string(REGEX MATCH "[0-9]$" tone "${syllable}")
  if(NOT tone)
    return()
  endif()
  file(STRINGS ${CARRIER} rate REGEX "^rate ${tone} ")
  if(rate)
    string(REGEX REPLACE "^rate [0-9] +" "" rate "${rate}")
  endif()
  execute_process(COMMAND ${ESPEAK} --path=${ESPEAK_PATH} -v ${VOICE} -q -x "${syllable}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE phonemes ERROR_QUIET)
  string(STRIP "${phonemes}" phonemes)
  string(REGEX REPLACE "_\\|$" "" phonemes "${phonemes}")
  if(NOT rc EQUAL 0 OR phonemes MATCHES "[ _]")
    return()  # more than one word: said as it is
  endif()
  set(said "${phonemes}")
  file(STRINGS ${CARRIER} medials REGEX "^medial ")
  foreach(rule IN LISTS medials)
    string(REGEX REPLACE "^medial +([^ ]+) +([^ ]+)$" "\\1" from "${rule}")
    string(REGEX REPLACE "^medial +([^ ]+) +([^ ]+)$" "\\2" to "${rule}")
    string(FIND "${said}" "${from}" at)
    if(at GREATER -1)
      string(REPLACE "${from}" "${to}" said "${said}")
      break()
    endif()
  endforeach()
  file(STRINGS ${CARRIER} long REGEX "^long ")
  if(long AND " ${long} " MATCHES " ${tone} ")
    # the last tone mark is the syllable's own
    string(REGEX REPLACE "([0-9]+)([^0-9]*)$" "\\1:\\2" said "${said}")
  endif()
  file(STRINGS ${CARRIER} initials REGEX "^initials ")
  file(STRINGS ${CARRIER} carrier REGEX "^${tone} ")
  if(initials AND carrier)
    string(REGEX REPLACE "^[0-9] +" "" carrier "${carrier}")
    string(REGEX REPLACE "^initials +" "" initials "${initials}")
    string(REPLACE " " ";" initials "${initials}")
    foreach(initial IN LISTS initials)
      string(FIND "${said}" "${initial}'" at)
      if(at EQUAL 0)
        set(${out} "[[${carrier}${said}]]" PARENT_SCOPE)
        set(${skip} 1 PARENT_SCOPE)
        set(${wpm} "${rate}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  if(NOT said STREQUAL phonemes OR rate)
    set(${out} "[[${said}]]" PARENT_SCOPE)
    set(${wpm} "${rate}" PARENT_SCOPE)
  endif()
endfunction()
