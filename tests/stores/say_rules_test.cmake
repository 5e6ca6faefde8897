# What the store's recipe (stores/say.cmake) asks espeak-ng for each syllable, by a rules
# file of the carrier form made here, with the build's own espeak-ng data and Mandarin voice;
# and espeak_cut's rate.
#
#   cmake -DESPEAK=... -DESPEAK_PATH=<data dir> -DVOICE=clipvoice/cmn -DCUT=espeak_cut
#         -DWORK=<dir> -P say_rules_test.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/../../stores/say.cmake)

set(failures 0)
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(SEND_ERROR "${what}: got \"${got}\", want \"${want}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

file(MAKE_DIRECTORY ${WORK})
set(CARRIER ${WORK}/rules.carrier)
# ';' in a rule: CMake would split a list of lines on it.
file(WRITE ${CARRIER} [=[
# a comment line, and rules in no particular order
long 3
medial w'A 'uA
initials l s.w
medial ;'y 'y
1 A55
3 A35
rate 3 150
]=])

# syllable; what espeak-ng is given; carrier phonemes cut; rate
set(cases
    "gua1|[[k'uA55]]|0|"         # a glide after a stop, as its rhyme's diphthong
    "yu1|[['y55]]|0|"            # the rule with ';'
    "la1|[[A55l'A55]]|1|"        # a voiced initial after its tone's carrier
    "la2||0|"                    # no carrier for the tone, nothing else: said by its name
    "ma1||0|"                    # an initial not listed
    "ta3|[[th'A214:]]|0|150"     # long and at its own rate
    "la3|[[A35l'A214:]]|1|150"   # all of it at once
    "lvan3|[[ly55'a214:n]]|0|150"  # the length on the syllable's own tone, the last
    "pause||0|")                 # no tone
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 syllable)
  list(LENGTH fields n)
  set(want_text "")
  set(want_skip 0)
  set(want_wpm "")
  if(n GREATER 1)
    list(GET fields 1 want_text)
  endif()
  if(n GREATER 2)
    list(GET fields 2 want_skip)
  endif()
  if(n GREATER 3)
    list(GET fields 3 want_wpm)
  endif()
  carried(${syllable} text skip wpm)
  expect("${syllable}'s text" "${text}" "${want_text}")
  expect("${syllable}'s carrier phonemes" "${skip}" "${want_skip}")
  expect("${syllable}'s rate" "${wpm}" "${want_wpm}")
endforeach()

# The rate is espeak-ng's: a slower one says the same phonemes longer.
foreach(wpm 120 240)
  execute_process(COMMAND ${CUT} -s ${wpm} ${ESPEAK_PATH} ${VOICE} 1 "[[A55l'A55]]"
                          ${WORK}/la1-${wpm}.wav RESULT_VARIABLE rc ERROR_VARIABLE err)
  expect("espeak_cut -s ${wpm} (${err})" "${rc}" 0)
  file(SIZE ${WORK}/la1-${wpm}.wav size_${wpm})
endforeach()
if(NOT size_120 GREATER size_240)
  message(SEND_ERROR "at 120 words a minute la1 is ${size_120} bytes, at 240 ${size_240}")
  math(EXPR failures "${failures} + 1")
endif()
foreach(bad "-s;0" "-s;x" "-s")
  execute_process(COMMAND ${CUT} ${bad} ${ESPEAK_PATH} ${VOICE} 1 "[[A55l'A55]]"
                          ${WORK}/bad.wav RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  expect("espeak_cut ${bad}" "${rc}" 2)
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} failed")
endif()
