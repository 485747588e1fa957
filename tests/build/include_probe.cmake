# Runs the preprocessor on a file that includes HEADER alone, with the
# include directories INCLUDES ("|" between them), and checks that HEADER
# is found (EXPECTED=Sees) or not (EXPECTED=DoesNotSee).
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" includes "${INCLUDES}")
set(flags)
foreach(folder IN LISTS includes)
  list(APPEND flags -I${folder})
endforeach()
execute_process(COMMAND ${COMPILER} -E ${flags} ${PROBE}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
# The probe's own include must be the one not found, not one inside the
# header: GCC says "error: app/my_label.h: No such file or directory",
# clang "error: 'app/my_label.h' file not found".
string(FIND "${errors}" "error: ${HEADER}: No such file" gcc)
string(FIND "${errors}" "error: '${HEADER}' file not found" clang)
set(missing FALSE)
if(NOT result EQUAL 0 AND (NOT gcc EQUAL -1 OR NOT clang EQUAL -1))
  set(missing TRUE)
endif()
if(EXPECTED STREQUAL "DoesNotSee" AND NOT missing)
  message(FATAL_ERROR "${HEADER} is seen from there; it must not be. Include path: ${includes}")
endif()
if(EXPECTED STREQUAL "Sees" AND missing)
  message(FATAL_ERROR "${HEADER} is not found from there. ${errors}")
endif()
