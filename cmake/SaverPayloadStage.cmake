# The staged payload: the saver's three files as setup.exe carries their
# digests and as the package zips them (cmake/stage_payload.cmake).

# saver_stage_payload(TARGET DIGESTS_SOURCE ZIP SOURCES STAGED): a target,
# run at every build, that copies each file of the list SOURCES to the path
# at the same place in STAGED, and writes their SHA-256 into DIGESTS_SOURCE,
# a source of setup.exe. A payload file that has gone since configuring
# stops the build with a message that names it, and removes the package's
# zip ZIP, made from the payload as it was. A source may be a generator
# expression (the built uninstaller's $<TARGET_FILE:...>).
function(saver_stage_payload target digests_source zip sources staged)
  # One setting a file: a list in one argument would be split on the way.
  set(arguments "")
  set(number 0)
  foreach(source copy IN ZIP_LISTS sources staged)
    math(EXPR number "${number} + 1")
    list(APPEND arguments "-DSOURCE_${number}=${source}"
                          "-DSTAGED_${number}=${copy}")
  endforeach()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} ${arguments} "-DDIGESTS=${digests_source}"
            "-DZIP=${zip}" -P ${PROJECT_SOURCE_DIR}/cmake/stage_payload.cmake
    BYPRODUCTS ${digests_source}
    COMMENT "Staging the saver's payload and its digests"
    VERBATIM)
  set_source_files_properties(${digests_source} PROPERTIES GENERATED TRUE)
endfunction()
