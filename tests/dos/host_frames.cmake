# Runs the host intro on ADAPTER (vga or ega) long enough to drift, with its
# trace and snapshots of some frames, and has dos_check compare the snapshots
# with the frames the DOSBox screenshots are compared with.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(
  COMMAND "${INTRO}" --display=none --adapter=${ADAPTER} --frames=80 "--trace=${DIR}/trace.txt" ${SNAPSHOT_ARGS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 3)
  message(FATAL_ERROR "silkscroll exited with ${status}; expected 3 (powered off after frame 80)")
endif()
execute_process(COMMAND "${CHECK}" host-frames ${ADAPTER} "${PICTURE}" "${DIR}/trace.txt" ${SNAPSHOTS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dos_check host-frames failed")
endif()
