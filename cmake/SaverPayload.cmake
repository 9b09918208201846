# The saver's three files, which setup.exe copies and the package carries:
# NAME.scr (the screen saver), NAME.dat (its data file) and NAMEuninstall.exe
# (its uninstaller).
set(SAVER_PAYLOAD_SUFFIXES .scr .dat uninstall.exe)

# saver_payload_files(OUT NAME DIR): the saver's three files in DIR, in the
# order setup.exe copies them. Stops the configure with an error that names
# every file that is missing.
function(saver_payload_files out name dir)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR
      "SAVER_PAYLOAD_DIR \"${dir}\" is not a folder. It must hold the "
      "saver's three files: ${name}.scr, ${name}.dat and "
      "${name}uninstall.exe.")
  endif()
  set(files "")
  set(missing "")
  foreach(suffix IN LISTS SAVER_PAYLOAD_SUFFIXES)
    set(file "${dir}/${name}${suffix}")
    list(APPEND files "${file}")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      list(APPEND missing "${name}${suffix}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR
      "SAVER_PAYLOAD_DIR \"${dir}\" lacks ${missing}. It must hold the "
      "saver's three files: ${name}.scr, ${name}.dat and "
      "${name}uninstall.exe (the names follow SAVER_NAME exactly, case "
      "included).")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# saver_sample_payload(OUT_DIR NAME SAMPLES_DIR DIR): lays out the sample
# files of SAMPLES_DIR (sample.scr, sample.dat, sampleuninstall.exe) in DIR
# under the saver's names, for a build without a payload of its own.
function(saver_sample_payload out_dir name samples_dir dir)
  file(REMOVE_RECURSE "${dir}")
  foreach(suffix IN LISTS SAVER_PAYLOAD_SUFFIXES)
    configure_file("${samples_dir}/sample${suffix}" "${dir}/${name}${suffix}"
                   COPYONLY)
  endforeach()
  set(${out_dir} "${dir}" PARENT_SCOPE)
endfunction()
