# The Windows Package Manager's manifests of the zip
# (package/make_manifests.py), written beside it by the package target when
# SAVER_RELEASE_URL says where the author will publish the zip.
#
# Included where the configure starts, this removes the manifests of the
# last configure at once, as the zip of the last configure is removed: the
# build folder never holds a manifest that the settings now in force did not
# make, nor one whose zip is gone. saver_manifest_settings() checks the
# settings then, where the saver's name is known.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

foreach(manifest IN LISTS SAVER_MANIFESTS_OF_LAST_CONFIGURE)
  file(REMOVE "${manifest}")
endforeach()
set(SAVER_MANIFESTS_OF_LAST_CONFIGURE "" CACHE INTERNAL
    "The manifests that the package target writes, removed by the next \
configure")

# saver_manifest_settings(SETTINGS RELEASE_DAY): checks the manifests'
# settings and writes them, and RELEASE_DAY (YYYY-MM-DD, the manifests'
# ReleaseDate), into the file SETTINGS for make_manifests.py, which the
# package target runs; sets SAVER_MANIFEST_SETTINGS to that file. Without
# SAVER_RELEASE_URL there is none (and SAVER_MANIFEST_SETTINGS is empty),
# and one line says that no manifest is written. Each setting that the
# package manager would refuse is a mistake of the configure, one line
# naming it.
function(saver_manifest_settings settings_file release_day)
  # SAVER_VERSION, SAVER_PUBLISHER and SAVER_COPYRIGHT
  # (cmake/SaverIdentity.cmake) are the manifests' PackageVersion and
  # DisplayVersion, their Publisher and their Copyright.
  set(SAVER_RELEASE_URL "" CACHE STRING
      "The https address the zip will be published at; empty: no package \
manager manifest is written")
  set(SAVER_PACKAGE_ID "" CACHE STRING
      "The package manager's identifier, Publisher.Name; empty: made from \
SAVER_PUBLISHER (or the saver's name) and SAVER_NAME")
  set(SAVER_LICENSE "" CACHE STRING
      "The manifest's License; empty: Proprietary")
  set(SAVER_DESCRIPTION "" CACHE STRING
      "The manifest's ShortDescription; empty: The NAME screen saver.")
  set(SAVER_LONG_DESCRIPTION "" CACHE STRING
      "The manifest's Description, up to 10000 characters; empty: a few \
lines on the saver and its setup.exe")
  set(SAVER_PUBLISHER_URL "" CACHE STRING
      "The manifest's PublisherUrl, the publisher's home page; empty: none")
  set(SAVER_PACKAGE_URL "" CACHE STRING
      "The manifest's PackageUrl, the saver's home page; empty: none")
  set(SAVER_LICENSE_URL "" CACHE STRING
      "The manifest's LicenseUrl, the page of the saver's licence; empty: \
none")

  file(REMOVE "${settings_file}")
  set(SAVER_MANIFEST_SETTINGS "" PARENT_SCOPE)
  if(SAVER_RELEASE_URL STREQUAL "")
    message(STATUS "No package manager manifest: SAVER_RELEASE_URL (the "
                   "address the zip will be published at) is not set.")
    return()
  endif()

  # Each value in hex: it reaches make_manifests.py byte for byte, whatever
  # it holds (a ";" would split a CMake list, a line end a line).
  set(lines "")
  foreach(pair name:SAVER_NAME publisher:SAVER_PUBLISHER
               version:SAVER_VERSION package-id:SAVER_PACKAGE_ID
               license:SAVER_LICENSE description:SAVER_DESCRIPTION
               url:SAVER_RELEASE_URL copyright:SAVER_COPYRIGHT
               long-description:SAVER_LONG_DESCRIPTION
               publisher-url:SAVER_PUBLISHER_URL
               package-url:SAVER_PACKAGE_URL
               license-url:SAVER_LICENSE_URL release-date:release_day)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 setting)
    string(HEX "${${setting}}" hex)
    string(APPEND lines "${key}=${hex}\n")
  endforeach()
  file(WRITE "${settings_file}.partial" "${lines}")
  execute_process(
    COMMAND "${Python3_EXECUTABLE}"
            "${PROJECT_SOURCE_DIR}/package/make_manifests.py" check
            "${settings_file}.partial"
    RESULT_VARIABLE result OUTPUT_VARIABLE identifier ERROR_VARIABLE refusals
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    file(REMOVE "${settings_file}.partial")
    saver_mistake("${refusals}")
    return()
  endif()
  file(RENAME "${settings_file}.partial" "${settings_file}")

  if(SAVER_PUBLISHER MATCHES "^[ \t]*$")
    message(STATUS "The package manager's manifests name the saver as its "
                   "own publisher, as SAVER_PUBLISHER is blank: "
                   "PackageIdentifier ${identifier}")
  endif()
  message(STATUS "The package target writes the package manager's "
                 "manifests beside the zip: ${identifier}.yaml, "
                 "${identifier}.installer.yaml and "
                 "${identifier}.locale.en-US.yaml")
  get_filename_component(folder "${SAVER_ZIP}" DIRECTORY)
  set(manifests "")
  foreach(suffix .yaml .installer.yaml .locale.en-US.yaml)
    # A ";" of the identifier stays in its path.
    string(REPLACE ";" "\\;" path "${folder}/${identifier}${suffix}")
    list(APPEND manifests "${path}")
  endforeach()
  set(SAVER_MANIFESTS_OF_LAST_CONFIGURE "${manifests}" CACHE INTERNAL
      "The manifests that the package target writes, removed by the next \
configure")
  set(SAVER_MANIFEST_SETTINGS "${settings_file}" PARENT_SCOPE)
endfunction()
