# The saver's settings as an author gives them (-DSAVER_...=, -DSIGN_...=),
# checked before anything is built from them: a SAVER_ or SIGN_ setting, in
# any case, that the build does not know is refused with the nearest one it
# does, so that a misspelt setting (an unsigned zip for a misspelt key) is
# never silently ignored.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

# The SAVER_ and SIGN_ settings of this build, the ones an author may give
# (cmake/SaverSigning.cmake declares the SIGN_ ones). A new setting is added
# here, or it is refused as unknown.
set(SAVER_SETTINGS
  SAVER_NAME
  SAVER_PAYLOAD_DIR
  SAVER_VERSION
  SAVER_PUBLISHER
  SAVER_COPYRIGHT
  SAVER_ICON
  SAVER_RELEASE_URL
  SAVER_PACKAGE_ID
  SAVER_LICENSE
  SAVER_DESCRIPTION
  SAVER_LONG_DESCRIPTION
  SAVER_PUBLISHER_URL
  SAVER_PACKAGE_URL
  SAVER_LICENSE_URL
  SAVER_LANGUAGES
  SIGN_PKCS12
  SIGN_PKCS11_MODULE
  SIGN_KEY
  SIGN_CERT
  SIGN_PASSWORD_FILE
  SIGN_URL
  SIGN_TIMESTAMP_URL
  # Whether a SHA-1 signature carries the SHA-256 one nested (ON by
  # default), the switch of the dual signing.
  SIGN_SHA1)

# The sample files stand in only under the sample's own name.
set(SAVER_SAMPLE_NAME "Quillaby")

# saver_edit_distance(OUT A B): the number of characters to insert, delete
# or replace to turn A into B (Levenshtein), counted case-blind.
function(saver_edit_distance out a b)
  string(TOUPPER "${a}" a)
  string(TOUPPER "${b}" b)
  string(LENGTH "${a}" length_a)
  string(LENGTH "${b}" length_b)
  if(length_a EQUAL 0 OR length_b EQUAL 0)
    math(EXPR distance "${length_a} + ${length_b}")
    set(${out} ${distance} PARENT_SCOPE)
    return()
  endif()
  set(previous "")
  foreach(j RANGE 0 ${length_b})
    list(APPEND previous ${j})
  endforeach()
  math(EXPR last_a "${length_a} - 1")
  math(EXPR last_b "${length_b} - 1")
  foreach(i RANGE 0 ${last_a})
    string(SUBSTRING "${a}" ${i} 1 char_a)
    math(EXPR first "${i} + 1")
    set(row ${first})
    foreach(j RANGE 0 ${last_b})
      string(SUBSTRING "${b}" ${j} 1 char_b)
      math(EXPR next "${j} + 1")
      list(GET previous ${j} diagonal)
      list(GET previous ${next} above)
      list(GET row ${j} left)
      if(NOT char_a STREQUAL char_b)
        math(EXPR diagonal "${diagonal} + 1")
      endif()
      math(EXPR above "${above} + 1")
      math(EXPR left "${left} + 1")
      set(best ${diagonal})
      if(above LESS best)
        set(best ${above})
      endif()
      if(left LESS best)
        set(best ${left})
      endif()
      list(APPEND row ${best})
    endforeach()
    set(previous ${row})
  endforeach()
  list(GET previous ${length_b} distance)
  set(${out} ${distance} PARENT_SCOPE)
endfunction()

# saver_closest_setting(OUT NAME): the setting of SAVER_SETTINGS nearest to
# NAME (the first of the nearest, in the list's order).
function(saver_closest_setting out name)
  set(best "")
  set(best_distance 1000000)
  foreach(known IN LISTS SAVER_SETTINGS)
    saver_edit_distance(distance "${name}" "${known}")
    if(distance LESS best_distance)
      set(best "${known}")
      set(best_distance ${distance})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# saver_check_settings(): records a mistake for each SAVER_ or SIGN_ cache
# entry (its prefix in any case) that is neither one of SAVER_SETTINGS nor
# the build's own (an INTERNAL entry), naming the closest known setting.
# Each is removed from the cache, so that the next configure does not trip
# on it again.
function(saver_check_settings)
  get_cmake_property(entries CACHE_VARIABLES)
  list(SORT entries)
  foreach(entry IN LISTS entries)
    string(TOUPPER "${entry}" upper)
    if(NOT upper MATCHES "^(SAVER|SIGN)_" OR entry IN_LIST SAVER_SETTINGS)
      continue()
    endif()
    get_property(type CACHE "${entry}" PROPERTY TYPE)
    if(type STREQUAL "INTERNAL")
      continue()
    endif()
    saver_closest_setting(closest "${entry}")
    unset(${entry} CACHE)
    saver_mistake("${entry} is not a setting of this build: did you mean \
`${closest}`? (${entry} was removed from the cache.)")
  endforeach()
endfunction()

# saver_check_sample_name(NAME PAYLOAD_DIR): records a mistake when a
# saver that is not the sample would be built with the sample's files, that
# is when NAME is not the sample's name and PAYLOAD_DIR is empty.
function(saver_check_sample_name name payload_dir)
  if(payload_dir STREQUAL "" AND NOT name STREQUAL SAVER_SAMPLE_NAME)
    saver_mistake("SAVER_NAME is \"${name}\" but no SAVER_PAYLOAD_DIR \
is set: the sample saver is built only as \"${SAVER_SAMPLE_NAME}\"; give \
-DSAVER_PAYLOAD_DIR=the folder of \"${name}.scr\" and \"${name}.dat\".")
  endif()
endfunction()
