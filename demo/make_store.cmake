# Makes the demo: the clip store of spoken words, the fallback clip and the play-list.
#
#   cmake -DESPEAK=... -DSOX=... -DYINCLIP=... -DCLIPSAY=... -DWORDS=words.txt
#         -DSENTENCE=sentence.txt -DLEXICON=lexicon.txt -DOUT=<dir>
#         [-DVOICE=en] [-DSPEED=170] [-DRATE=11025] -P make_store.cmake
#
# OUT receives store/YIN/f<name>.YIN for every word of WORDS, NOYIN.YIN (the fallback clip,
# "sorry"), beside the play-list and in the store, store/lexicon.txt, and qdxtemp.tmp, the
# play-list that speaks SENTENCE, which clipsay writes. Its directory line is "D:\store",
# so a run maps drive D: to OUT with CLIPVOICE_DRIVE_D.
#
# A play-list line speaks at most 5000 samples (0.45 s at 11025 Hz), so a word longer than
# that gets several lines on the same clip, one window after the other. A line "w A B"
# plays the samples A+1 to B of the clip (counted from 0 in speaking order; a first bound of
# 0 stands for 45), so the windows "w 0 5045", "w 5045 N-1" join without a gap. Each word
# starts with 5 ms of silence (55 samples), so the 46 samples that "0" skips are silent.
# The clips are made at 11025 Hz: clipjoin's voice file plays every block at 11111 Hz,
# lptsay's timer ticks at 11048 Hz, so all paths speak at nearly the same pitch.
cmake_minimum_required(VERSION 3.22)

foreach(var ESPEAK SOX YINCLIP CLIPSAY WORDS SENTENCE LEXICON OUT)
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

# The lexicon, and the fallback clip inside the store too, so the store serves clipsay.
file(COPY_FILE ${LEXICON} ${OUT}/store/lexicon.txt)
file(COPY_FILE ${OUT}/NOYIN.YIN ${OUT}/store/NOYIN.YIN)

# The play-list, as clipsay cuts the clips from their real lengths, with DOS line ends; in
# English alone, so the Chinese stores being made beside it are never opened.
file(STRINGS ${SENTENCE} sentence REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" sentence "${sentence}")
list(FILTER sentence EXCLUDE REGEX "^$")
foreach(word IN LISTS sentence)
  if(NOT word IN_LIST names)
    message(FATAL_ERROR "${SENTENCE}: \"${word}\" is not a word of ${WORDS}")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${CLIPSAY} --playlist -l en "--dir=D:\\store" --store ${OUT}/store -- ${sentence}
                OUTPUT_FILE ${OUT}/qdxtemp.tmp RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}/qdxtemp.tmp)
  message(FATAL_ERROR "clipsay --playlist failed (${rc}):\n${err}")
endif()
