# say(TEXT WAV RAW): espeak-ng says TEXT with VOICE into RAW, sox trims it into WAV.
function(say text wav raw)
  execute_process(COMMAND ${ESPEAK} -v ${VOICE} -w ${raw} "${text}"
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
