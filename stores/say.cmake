# say(TEXT WAV RAW [CARRIED]): espeak-ng says TEXT with VOICE, found in the data directory
# ESPEAK_PATH, into RAW; sox trims it into WAV. With CARRIED, TEXT is phonemes whose first
# phoneme is a carrier, which CUT (espeak_cut) leaves out.
function(say text wav raw)
  if(ARGC GREATER 3 AND ARGV3)
    execute_process(COMMAND ${CUT} ${ESPEAK_PATH} ${VOICE} 1 "${text}" ${raw}
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  else()
    execute_process(COMMAND ${ESPEAK} --path=${ESPEAK_PATH} -v ${VOICE} -w ${raw} "${text}"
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

# carried(SYLLABLE OUT): "[[carrier phonemes]]" when CARRIER (a voice's .carrier file) gives
# SYLLABLE's tone a carrier and espeak-ng's phonemes for it begin with one of its initials;
# else empty.
function(carried syllable out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CUT OR NOT DEFINED CARRIER OR NOT EXISTS "${CARRIER}")
    return()
  endif()
  string(REGEX MATCH "[0-9]$" tone "${syllable}")
  file(STRINGS ${CARRIER} initials REGEX "^initials ")
  file(STRINGS ${CARRIER} carrier REGEX "^${tone} ")
  if(NOT tone OR NOT initials OR NOT carrier)
    return()
  endif()
  string(REGEX REPLACE "^[0-9] +" "" carrier "${carrier}")
  string(REGEX REPLACE "^initials +" "" initials "${initials}")
  separate_arguments(initials UNIX_COMMAND "${initials}")
  execute_process(COMMAND ${ESPEAK} --path=${ESPEAK_PATH} -v ${VOICE} -q -x "${syllable}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE phonemes ERROR_QUIET)
  string(STRIP "${phonemes}" phonemes)
  string(REGEX REPLACE "_\\|$" "" phonemes "${phonemes}")
  if(NOT rc EQUAL 0 OR phonemes MATCHES "[ _]")
    return()  # more than one word: said as it is
  endif()
  foreach(initial IN LISTS initials)
    string(FIND "${phonemes}" "${initial}'" at)
    if(at EQUAL 0)
      set(${out} "[[${carrier}${phonemes}]]" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
