# SAVER_LANGUAGES: the languages whose texts both programs carry besides
# English, a list of the codes of res/languages/ (such as
# "fr;de;ja", or with commas: "fr,de,ja"; "en" may be listed and adds
# nothing: English is the code's own). Checked when configuring (cmake/languages.py): every text of every
# listed language there, every "%s" kept, every character in the
# language's code page, no unknown code; every mistake is named at once.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)
set(SAVER_LANGUAGES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/languages.py)
# The language files: res/languages/, or for the checks' own tests another
# folder (SETUP_LANGUAGE_FOLDER).
set(SETUP_LANGUAGE_FOLDER ${CMAKE_CURRENT_LIST_DIR}/../res/languages)

# saver_language_settings(): checks SAVER_LANGUAGES and makes, in the res
# binary folder, each program's string tables (languages_setup.rc,
# languages_uninstall.rc: empty without languages) and the table of the
# build's languages; sets SAVER_TEXTS_FOLDER (the folder whose own_text.h
# the programs are compiled with ahead of src/core's, or empty) and
# SAVER_TEXTS_OBJECTS (what the programs link for it: the layer's objects
# and the table, or nothing).
function(saver_language_settings)
  set(SAVER_LANGUAGES "" CACHE STRING
      "The languages of both programs' texts besides English, codes of \
res/languages/ separated by \";\" (such as fr;de;ja); empty: English only")
  if(NOT DEFINED Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  set(output ${PROJECT_BINARY_DIR}/res)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${SAVER_LANGUAGES_SCRIPT}
            ${SETUP_LANGUAGE_FOLDER} "${SAVER_LANGUAGES}" ${output}
    OUTPUT_VARIABLE found ERROR_VARIABLE failure RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    if(found STREQUAL "")
      saver_mistake("SAVER_LANGUAGES could not be checked: ${failure}")
    endif()
    string(REGEX REPLACE "\n$" "" found "${found}")
    string(REPLACE ";" "\\;" found "${found}")
    string(REPLACE "\n" ";" found "${found}")
    foreach(line IN LISTS found)
      if(NOT line MATCHES "^SAVER_LANGUAGES")
        set(line "SAVER_LANGUAGES, res/languages/${line}")
      endif()
      saver_mistake("${line}")
    endforeach()
  endif()
  string(REPLACE "," ";" tables "${SAVER_LANGUAGES}")
  list(REMOVE_ITEM tables en)
  if(tables)
    set(SAVER_TEXTS_FOLDER ${PROJECT_SOURCE_DIR}/src/core/languages
        PARENT_SCOPE)
    set(SAVER_TEXTS_OBJECTS $<TARGET_OBJECTS:saver_languages>
        $<TARGET_OBJECTS:saver_language_table> PARENT_SCOPE)
  else()
    set(SAVER_TEXTS_FOLDER "" PARENT_SCOPE)
    set(SAVER_TEXTS_OBJECTS "" PARENT_SCOPE)
  endif()
endfunction()
