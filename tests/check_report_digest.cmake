# Fails unless MODULE's full report (every text, every processed sample) has the SHA-256
# recorded for it in DIGESTS. Changes to the code that must not change what a plug-in
# does (threading, structure, speed) are held to this; a change that is meant to alter
# the output updates the recorded digest in the same commit.
get_filename_component(name ${MODULE} NAME_WE)
file(MAKE_DIRECTORY ${WORK_DIR})
set(report ${WORK_DIR}/${name}.digest.txt)
execute_process(COMMAND ${FXREPORT} write ${MODULE} ${report} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fxreport could not write the report of ${MODULE}")
endif()
file(SHA256 ${report} actual)
file(STRINGS ${DIGESTS} lines REGEX "^${name} ")
if(NOT lines)
  message(FATAL_ERROR "${DIGESTS} records no digest for ${name}")
endif()
string(REGEX REPLACE "^${name} " "" expected "${lines}")
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "the report of ${name} changed: SHA-256 ${actual}, recorded ${expected}; "
                      "the differing report is ${report}")
endif()
file(REMOVE ${report})
