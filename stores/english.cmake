# The English word store, made at build time: enstore picks the words of Debian's scowl lists,
# the front end's own (english-extra.txt) and the words of computers and their names that the
# lists lack (english-computing.txt), names their clips and writes the lexicon,
# says them with libespeak-ng in batches run side by side, and `yinclip store` makes the
# store and its index. Built into share/clipvoice/stores/en of the build tree (target
# store_en, part of ALL) and installed to ${datadir}/clipvoice/stores/en.
#
# The lists: the two smallest size classes (10 and 20) of the words every English has and of
# the American spellings, the capitalised words (days, months, languages: 10 and 35) and the
# contractions (10 to 60: a few dozen, I'll and we've among them). About 11,000 clips; the possessives the lists have are keyed to
# their plurals' clips.
set(CLIPVOICE_SCOWL_DIR /usr/share/dict/scowl CACHE PATH "Where scowl's word lists are")
set(en_lists)
foreach(list english-words.10 english-words.20 american-words.10 american-words.20
             english-upper.10 english-upper.35 english-contractions.10 english-contractions.35
             english-contractions.40 english-contractions.50 english-contractions.60)
  list(APPEND en_lists ${CLIPVOICE_SCOWL_DIR}/${list})
endforeach()
# The loudness of the syllable stores (espeak-ng's default). A word said alone is said in
# full, as running speech says no function word: at the syllable stores' 175 words a minute
# prose came out 1.36 times espeak-ng's own reading of it, at 200 1.2 times.
set(CLIPVOICE_EN_VOICE en-us CACHE STRING "The espeak-ng voice of the English word store")
set(CLIPVOICE_EN_RATE 200 CACHE STRING "The pace of the English word store, in words a minute")

target_sources(stores_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/english_words.cpp)

pkg_check_modules(ESPEAK_NG IMPORTED_TARGET espeak-ng)
foreach(file ${en_lists})
  if(NOT EXISTS ${file})
    message(STATUS "${file} not found: the English word store is not built")
    return()
  endif()
endforeach()
if(NOT ESPEAK_NG_FOUND)
  message(STATUS "libespeak-ng not found: the English word store is not built")
  return()
endif()

find_package(ICU REQUIRED COMPONENTS uc)
add_executable(enstore ${CMAKE_CURRENT_LIST_DIR}/enstore.cpp)
target_link_libraries(enstore PRIVATE stores_lib PkgConfig::ESPEAK_NG ICU::uc)
set_target_properties(enstore PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(en_store ${CMAKE_BINARY_DIR}/share/clipvoice/stores/en)
set(en_work ${CMAKE_CURRENT_BINARY_DIR}/en)
set(en_extra ${CMAKE_CURRENT_LIST_DIR}/english-extra.txt
             ${CMAKE_CURRENT_LIST_DIR}/english-computing.txt)
add_custom_command(
  OUTPUT ${en_store}/lexicon.lex ${en_work}/clips.txt
  COMMAND enstore words ${en_store}/lexicon.lex ${en_work}/clips.txt ${en_work}/wav ${en_extra} --
          ${en_lists}
  DEPENDS enstore ${en_extra} ${en_lists}
  COMMENT "Choosing the English words"
  VERBATIM)

# A batch a core of a small machine and a few more: each is one process.
set(en_batches 8)
math(EXPR en_last "${en_batches} - 1")
set(en_stamps)
foreach(batch RANGE ${en_last})
  add_custom_command(
    OUTPUT ${en_work}/batch-${batch}.stamp
    COMMAND enstore say ${en_work}/clips.txt ${batch} ${en_batches} ${en_work}/wav
            ${CLIPVOICE_EN_VOICE} ${CLIPVOICE_EN_RATE}
    COMMAND ${CMAKE_COMMAND} -E touch ${en_work}/batch-${batch}.stamp
    DEPENDS enstore ${en_work}/clips.txt
    COMMENT "Saying the English words of batch ${batch} with libespeak-ng"
    VERBATIM)
  list(APPEND en_stamps ${en_work}/batch-${batch}.stamp)
endforeach()

add_custom_command(
  OUTPUT ${en_store}/index.txt ${en_store}/NOYIN.YIN
  COMMAND ${CMAKE_COMMAND} -DYINCLIP=$<TARGET_FILE:yinclip> -DWAV=${en_work}/wav
          -DSTORE=${en_store} -P ${CMAKE_CURRENT_LIST_DIR}/english_store.cmake
  DEPENDS ${en_stamps} yinclip ${CMAKE_CURRENT_LIST_DIR}/english_store.cmake
  COMMENT "Making the English word store"
  VERBATIM)

add_custom_target(store_en ALL DEPENDS ${en_store}/index.txt ${en_store}/lexicon.lex)
install(DIRECTORY ${en_store}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/clipvoice/stores/en)
if(TARGET demo)
  add_dependencies(demo store_en)
endif()
