# Authenticode signing of the programs for the package: the settings,
# checked when configuring, and the build step that signs
# (package/sign_setup.py). setup.exe is signed, and so is the uninstaller
# that the build makes, before setup.exe takes its digest; an author's own
# uninstaller is payload, and is left as it is.
#
# A key and certificate come either from a PKCS#12 file (SIGN_PKCS12) or from
# a PKCS#11 token (SIGN_PKCS11_MODULE, SIGN_KEY as a pkcs11: URI, SIGN_CERT as
# the PEM certificate chain), through OpenSSL's PKCS#11 engine. The password
# or PIN is read from SIGN_PASSWORD_FILE when building, by osslsigncode
# itself: this file names it and never reads it, so it is on no command
# line, in no cache entry and in no generated build file.
#
# Each program gets a SHA-1 signature, which every Windows that checks
# signatures reads, and a SHA-256 one nested in it, which Windows 8 and
# later (and 7 and Vista with their SHA-2 updates) read too; SIGN_SHA1=OFF
# leaves the SHA-1 one out.
#
# Without any SIGN_ setting nothing is signed and nothing here changes the
# build.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

set(SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing key and certificate chain")
set(SIGN_PKCS11_MODULE "" CACHE FILEPATH
    "PKCS#11 module of the token that holds the code-signing key")
set(SIGN_KEY "" CACHE STRING
    "pkcs11: URI of the code-signing key on the token, without its PIN")
set(SIGN_CERT "" CACHE FILEPATH
    "PEM certificate chain of the token's key, the signing certificate first")
set(SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the password of SIGN_PKCS12 or the PIN of the token, read \
when building")
set(SIGN_URL "" CACHE STRING "The publisher's link in the signature")
set(SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping server that countersigns the signatures")
set(SIGN_SHA1 ON CACHE BOOL
    "A SHA-1 signature, for Windows that read no SHA-256 one, with the \
SHA-256 signature nested in it (OFF: the SHA-256 signature alone)")

# Each check below records its mistake (saver_mistake, one unwrapped line
# naming the setting) and returns; the configure goes on to the others and
# stops with every one (cmake/SaverMessage.cmake).

# sign_check_file(SETTING): records a mistake unless the setting names a
# readable file (not a folder).
function(sign_check_file setting)
  set(file "${${setting}}")
  if(NOT IS_ABSOLUTE "${file}")
    saver_mistake("${setting} \"${file}\" is not an absolute path: give \
the file's full path.")
    return()
  endif()
  # EXISTS asks the system whether this account may read the file, so it
  # is false for a file that is there but unreadable.
  if(NOT EXISTS "${file}")
    saver_mistake("${setting} \"${file}\" does not exist or cannot be read \
by this account.")
    return()
  endif()
  if(IS_DIRECTORY "${file}")
    saver_mistake("${setting} \"${file}\" is a folder, not a file.")
  endif()
endfunction()

# sign_check_url(SETTING): records a mistake unless the setting, when set,
# is an http or https address.
function(sign_check_url setting)
  if(NOT "${${setting}}" STREQUAL "" AND
     NOT "${${setting}}" MATCHES "^https?://[^ ]+$")
    saver_mistake("${setting} \"${${setting}}\" is not an http:// or \
https:// address.")
  endif()
endfunction()

# sign_find_tool(OUT NAME PACKAGE): the path of program NAME, or a mistake
# that names the Debian package to install.
function(sign_find_tool out name package)
  find_program(${out} ${name})
  if(NOT ${out})
    saver_mistake("Signing needs ${name}, which is not installed: install \
the Debian package ${package} (or run scripts/install-deps).")
  endif()
endfunction()

# sign_check_pkcs11_engine(OPENSSL): records a mistake unless OpenSSL's
# PKCS#11 engine, which osslsigncode loads to reach the token, is installed.
function(sign_check_pkcs11_engine openssl)
  if(openssl)
    execute_process(COMMAND "${openssl}" version -e OUTPUT_VARIABLE version
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND version MATCHES "ENGINESDIR: \"([^\"]*)\"")
      set(engine "${CMAKE_MATCH_1}/pkcs11.so")
      if(EXISTS "${engine}")
        return()
      endif()
    endif()
  endif()
  saver_mistake("SIGN_PKCS11_MODULE is set, but OpenSSL's PKCS#11 engine \
(pkcs11.so in the ENGINESDIR of \"${openssl} version -e\") is not installed: \
install the Debian package libengine-pkcs11-openssl (or run \
scripts/install-deps).")
endfunction()

# sign_check_token_settings(): records a mistake unless the token's three
# settings are all there and the key's URI carries no PIN.
function(sign_check_token_settings)
  set(missing "")
  foreach(setting SIGN_PKCS11_MODULE SIGN_KEY SIGN_CERT)
    if("${${setting}}" STREQUAL "")
      list(APPEND missing ${setting})
    endif()
  endforeach()
  list(LENGTH missing count)
  if(count GREATER 0)
    set(verb "is")
    if(count GREATER 1)
      set(verb "are")
    endif()
    list(JOIN missing " and " missing)
    saver_mistake("Signing with a token needs SIGN_PKCS11_MODULE, SIGN_KEY \
and SIGN_CERT; ${missing} ${verb} not set.")
  endif()
  if(NOT SIGN_KEY STREQUAL "" AND NOT SIGN_KEY MATCHES "^pkcs11:")
    saver_mistake("SIGN_KEY \"${SIGN_KEY}\" is not a pkcs11: URI (such as \
pkcs11:token=NAME;object=LABEL).")
  elseif(SIGN_KEY MATCHES "[?;]pin-(value|source)=")
    # The PIN must not stay in the cache, where the value was just put.
    unset(SIGN_KEY CACHE)
    saver_mistake("SIGN_KEY holds a PIN (pin-value or pin-source): give the \
URI without it and put the PIN in the file that SIGN_PASSWORD_FILE names. \
The setting was removed from the cache.")
  endif()
  foreach(setting SIGN_PKCS11_MODULE SIGN_CERT)
    if(NOT "${${setting}}" STREQUAL "")
      sign_check_file(${setting})
    endif()
  endforeach()
endfunction()

# saver_signing_settings(OUT): checks the SIGN_ settings and sets OUT to the
# arguments of sign_setup.py that say how to sign (key, password file,
# description's link, time stamp), or to "" when nothing is to be signed.
# Records a mistake, naming the setting, for each that is wrong (OUT is ""
# then too; the configure stops at them).
function(saver_signing_settings out)
  set(${out} "" PARENT_SCOPE)
  saver_mistake_count(mistakes_before)
  set(token "")
  foreach(setting SIGN_PKCS11_MODULE SIGN_KEY SIGN_CERT)
    if(NOT "${${setting}}" STREQUAL "")
      list(APPEND token ${setting})
    endif()
  endforeach()
  if(SIGN_PKCS12 STREQUAL "" AND NOT token)
    foreach(setting SIGN_PASSWORD_FILE SIGN_URL SIGN_TIMESTAMP_URL)
      if(NOT "${${setting}}" STREQUAL "")
        saver_mistake("${setting} is set, but there is no key to sign with: \
set SIGN_PKCS12, or SIGN_PKCS11_MODULE, SIGN_KEY and SIGN_CERT.")
      endif()
    endforeach()
    return()
  endif()
  if(NOT SIGN_PKCS12 STREQUAL "" AND token)
    list(JOIN token ", " token)
    saver_mistake("SIGN_PKCS12 and a token (${token}) are both set: sign \
with the PKCS#12 file or with the token, not both.")
    return()
  endif()

  if(SIGN_PASSWORD_FILE STREQUAL "")
    saver_mistake("SIGN_PASSWORD_FILE is not set: name the file that holds \
the password of the key (the PIN of a token); it is read when building, \
never stored.")
  else()
    sign_check_file(SIGN_PASSWORD_FILE)
  endif()
  sign_check_url(SIGN_URL)
  sign_check_url(SIGN_TIMESTAMP_URL)
  string(TOUPPER "${SIGN_SHA1}" sha1)
  if(NOT sha1 MATCHES "^(ON|OFF|1|0|YES|NO|TRUE|FALSE|Y|N)$")
    saver_mistake("SIGN_SHA1 \"${SIGN_SHA1}\" is neither ON nor OFF: ON \
(the default) signs with SHA-1 and a nested SHA-256 signature, OFF with \
SHA-256 alone.")
  endif()
  sign_find_tool(OSSLSIGNCODE_EXECUTABLE osslsigncode osslsigncode)
  sign_find_tool(OPENSSL_EXECUTABLE openssl openssl)

  set(arguments --osslsigncode "${OSSLSIGNCODE_EXECUTABLE}"
                --openssl "${OPENSSL_EXECUTABLE}"
                --password-file "${SIGN_PASSWORD_FILE}")
  if(token)
    sign_check_token_settings()
    sign_check_pkcs11_engine("${OPENSSL_EXECUTABLE}")
    # A URI holds semicolons, CMake's list separator: keep it one argument.
    string(REPLACE ";" "$<SEMICOLON>" key "${SIGN_KEY}")
    list(APPEND arguments --pkcs11-module "${SIGN_PKCS11_MODULE}"
                          --key "${key}" --cert "${SIGN_CERT}")
  else()
    sign_check_file(SIGN_PKCS12)
    list(APPEND arguments --pkcs12 "${SIGN_PKCS12}")
  endif()
  if(NOT SIGN_URL STREQUAL "")
    list(APPEND arguments --url "${SIGN_URL}")
  endif()
  if(NOT SIGN_TIMESTAMP_URL STREQUAL "")
    list(APPEND arguments --timestamp-url "${SIGN_TIMESTAMP_URL}")
  endif()
  if(NOT SIGN_SHA1)
    list(APPEND arguments --sha256-only)
  endif()
  saver_mistake_count(mistakes_after)
  if(mistakes_after EQUAL mistakes_before)
    set(${out} "${arguments}" PARENT_SCOPE)
  endif()
endfunction()

# saver_signed_program(UNSIGNED_TARGET SIGNED ARGUMENTS DESCRIPTION EPOCH
#                      [FILE...]): the build step that writes SIGNED, the
# signed copy of UNSIGNED_TARGET's image, with the ARGUMENTS of
# saver_signing_settings, described as DESCRIPTION and signed at EPOCH
# (seconds since 1970). The target's own image stays unsigned. The step runs
# again when the image, a key file, the password file or the settings
# change, and after a failed run (which leaves no SIGNED). A failed run also
# removes each FILE: for a step that can run before the package build's own
# removal of the earlier zip, the zip and the signed setup.exe.
function(saver_signed_program unsigned_target signed arguments description
                              epoch)
  if(NOT epoch MATCHES "^[0-9]+$")
    saver_fatal_error("SOURCE_DATE_EPOCH \"${epoch}\" is not a whole \
number of seconds since 1970: it is the signing time.")
  endif()
  set(inputs "${SIGN_PASSWORD_FILE}")
  foreach(file IN ITEMS "${SIGN_PKCS12}" "${SIGN_CERT}")
    if(NOT file STREQUAL "")
      list(APPEND inputs "${file}")
    endif()
  endforeach()
  set(remove_arguments "")
  foreach(file IN LISTS ARGN)
    list(APPEND remove_arguments --also-remove "${file}")
  endforeach()
  get_filename_component(signed_name "${signed}" NAME)
  if(SIGN_SHA1)
    set(kinds "SHA-1 and nested SHA-256")
  else()
    set(kinds "SHA-256")
  endif()
  set(script ${PROJECT_SOURCE_DIR}/package/sign_setup.py)
  add_custom_command(OUTPUT "${signed}"
    COMMAND Python3::Interpreter ${script} ${arguments}
            --description "${description}" --time ${epoch}
            --in $<TARGET_FILE:${unsigned_target}> --out "${signed}"
            ${remove_arguments}
    DEPENDS ${unsigned_target} $<TARGET_FILE:${unsigned_target}> ${script}
            ${inputs}
    COMMENT "Signing ${signed_name} as \"${description}\" (${kinds})"
    VERBATIM)
endfunction()
