# The guard on an LV2 bundle's ports: its generator (GENERATOR, for the plug-in NAME)
# writes the description with the port table as checked in (TABLE), and writes nothing,
# failing, where the table differs from the effect's ports by a renamed symbol, two ports
# swapped, a port missing from the table or one the effect does not have. WORK is a
# scratch folder; EMULATOR, where given, the command (words between '|') that runs the
# generator of a cross build.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# describe(TABLE_FILE RESULT_VARIABLE): runs the generator into WORK/bundle.
function(describe table result)
  file(REMOVE_RECURSE ${WORK}/bundle)
  execute_process(COMMAND ${emulator} ${GENERATOR} ${NAME} ${WORK}/bundle --ports ${table}
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE errors)
  set(${result} ${code} PARENT_SCOPE)
  set(errors ${errors} PARENT_SCOPE)
endfunction()

describe(${TABLE} code)
if(NOT code EQUAL 0 OR NOT EXISTS ${WORK}/bundle/manifest.ttl)
  message(FATAL_ERROR "${NAME}: not described with its own port table: ${errors}")
endif()

file(STRINGS ${TABLE} lines REGEX "^[0-9]+ ")
list(LENGTH lines count)
if(count LESS 3)
  message(FATAL_ERROR "${TABLE} lists fewer than three ports")
endif()
list(GET lines 0 first)
list(GET lines 1 second)
string(REGEX REPLACE "^[0-9]+ " "" firstSymbol "${first}")
string(REGEX REPLACE "^[0-9]+ " "" secondSymbol "${second}")
math(EXPR last "${count} - 1")

set(renamed ${lines})
list(REMOVE_AT renamed 1)
list(INSERT renamed 1 "1 ${secondSymbol}_renamed")
set(swapped ${lines})
list(REMOVE_AT swapped 0 1)
list(INSERT swapped 0 "0 ${secondSymbol}" "1 ${firstSymbol}")
set(missing ${lines})
list(REMOVE_AT missing ${last})
set(extra ${lines})
list(APPEND extra "${count} added_port")

foreach(case renamed swapped missing extra)
  string(REPLACE ";" "\n" text "${${case}}")
  file(WRITE ${WORK}/${case}.txt "${text}\n")
  describe(${WORK}/${case}.txt code)
  if(code EQUAL 0)
    message(FATAL_ERROR "${NAME}: described with a port table that has a port ${case}")
  endif()
  if(EXISTS ${WORK}/bundle/manifest.ttl)
    message(FATAL_ERROR "${NAME}: a manifest written with a port table that has a port ${case}")
  endif()
  if(NOT errors MATCHES "port")
    message(FATAL_ERROR "${NAME}: no port named in the refusal (${case}): ${errors}")
  endif()
endforeach()
message(STATUS "${NAME}: described only with the ports as listed")
