# Builds the acceptance kit of a saver named beyond ASCII in BINARY_DIR,
# with the sample's files under that name. Run with cmake -P, given
# SOURCE_DIR, BINARY_DIR, TOOLCHAIN, CXX_FLAGS, LINKER_FLAGS and SAVER_NAME.
file(REMOVE_RECURSE "${BINARY_DIR}")
set(payload "${BINARY_DIR}-payload")
file(REMOVE_RECURSE "${payload}")
file(MAKE_DIRECTORY "${payload}")
file(COPY_FILE "${SOURCE_DIR}/samples/sample.scr" "${payload}/${SAVER_NAME}.scr")
file(COPY_FILE "${SOURCE_DIR}/samples/sample.dat" "${payload}/${SAVER_NAME}.dat")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
          "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" -DCMAKE_BUILD_TYPE=MinSizeRel
          "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
          "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
          "-DSAVER_NAME=${SAVER_NAME}" "-DSAVER_PAYLOAD_DIR=${payload}"
          -DBUILD_TESTING=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY_DIR}" -j 4
                        --target acceptance
                COMMAND_ERROR_IS_FATAL ANY)
