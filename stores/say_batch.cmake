# Says one batch of a store's syllables with espeak-ng into WAV files, trimmed by sox.
#
#   cmake -DESPEAK=... -DESPEAK_PATH=<data dir> -DSOX=... -DVOICE=clipvoice/cmn
#         -DSAID=voices/cmn.said [-DCUT=espeak_cut -DCARRIER=voices/cmn.carrier]
#         -DSYLLABLES=syllables.txt -DBATCH=<hex digit> -DOUT=<dir> -P say_batch.cmake
#
# The batch is the syllables whose name's SHA-1 starts with BATCH; each becomes
# OUT/<syllable>.wav, unless that file is already newer than this script, say.cmake, the
# voice and SAID. The clip names are what espeak-ng's pinyin and Jyutping readings take (ü as
# v, 5 the neutral tone), so the name is the text, but for the few SAID gives as phonemes.
# When CUT is given, CARRIER's rules may change what espeak-ng is asked (say.cmake's
# carried()): a voiced initial said after a carrier vowel that CUT then cuts off, a medial
# glide as a diphthong, a tone's vowel long or at a rate of its own.
# sox cuts the silence at both ends and keeps 5 ms before and 20 ms after.
cmake_minimum_required(VERSION 3.22)

foreach(var ESPEAK ESPEAK_PATH SOX VOICE SAID SYLLABLES BATCH OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "say_batch.cmake: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/say.cmake)

file(STRINGS ${SYLLABLES} syllables)
foreach(syllable IN LISTS syllables)
  string(SHA1 hash "${syllable}")
  string(SUBSTRING ${hash} 0 1 first)
  if(NOT first STREQUAL BATCH)
    continue()
  endif()
  set(wav ${OUT}/${syllable}.wav)
  if(EXISTS ${wav} AND ${wav} IS_NEWER_THAN ${CMAKE_CURRENT_LIST_FILE}
     AND ${wav} IS_NEWER_THAN ${CMAKE_CURRENT_LIST_DIR}/say.cmake
     AND ${wav} IS_NEWER_THAN ${ESPEAK_PATH}/espeak-ng-data/voices/${VOICE}
     AND ${wav} IS_NEWER_THAN ${SAID}
     AND (NOT EXISTS "${CARRIER}" OR ${wav} IS_NEWER_THAN "${CARRIER}"))
    continue()
  endif()
  said("${syllable}" text)
  set(carry "")
  set(skip 0)
  set(wpm "")
  if(text STREQUAL syllable)
    carried("${syllable}" carry skip wpm)
  endif()
  if(carry)
    say("${carry}" ${wav} ${OUT}/.raw-${BATCH}.wav ${skip} "${wpm}")
  else()
    say("${text}" ${wav} ${OUT}/.raw-${BATCH}.wav)
  endif()
endforeach()
