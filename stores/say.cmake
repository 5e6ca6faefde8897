# say(TEXT WAV RAW): espeak-ng says TEXT with VOICE, found in the data directory ESPEAK_PATH,
# into RAW; sox trims it into WAV.
function(say text wav raw)
  execute_process(COMMAND ${ESPEAK} --path=${ESPEAK_PATH} -v ${VOICE} -w ${raw} "${text}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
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
