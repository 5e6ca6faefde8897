# Makes the English word store from its clips' WAV files with `yinclip store`.
#
#   cmake -DYINCLIP=... -DWAV=<dir> -DSTORE=<dir> -P english_store.cmake
#
# STORE's YIN directory is made afresh, with index.txt. Where yinclip levels clips (--level),
# the words get the syllable stores' level, so that both languages are heard alike.
cmake_minimum_required(VERSION 3.22)

foreach(var YINCLIP WAV STORE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "english_store.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${YINCLIP} --help OUTPUT_VARIABLE help ERROR_VARIABLE help)
set(level)
if(help MATCHES "--level")
  set(level --level -20)
endif()
file(REMOVE_RECURSE ${STORE}/YIN)
execute_process(COMMAND ${YINCLIP} store ${WAV} -o ${STORE} --rate 11025 ${level}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "yinclip store failed (${rc}):\n${err}")
endif()
