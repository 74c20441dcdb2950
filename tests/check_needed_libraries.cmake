# Fails where the shared library MODULE names a library matching FORBIDDEN (a regular
# expression) among the libraries it needs to load: an LV2 audio binary must load in a
# host without a window system.
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
set(needed "")
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  list(APPEND needed "${library}")
endforeach()
foreach(library ${needed})
  if(library MATCHES "${FORBIDDEN}")
    message(FATAL_ERROR "${MODULE} needs ${library} (all it needs: ${needed})")
  endif()
endforeach()
message(STATUS "${MODULE} needs ${needed}")
