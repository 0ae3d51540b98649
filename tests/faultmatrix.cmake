# Read by ctest with the test list: registers every cell of the fault
# matrix as a test of its own. Set by the including file:
#   Q7411_FAULT_MATRIX_EXE    the tst_faultmatrix executable
#   Q7411_FAULT_MATRIX_ENV    the environment of every test
#   Q7411_FAULT_MATRIX_SLICE  the cells that the suite runs
cmake_policy(PUSH)
cmake_policy(VERSION 3.16)
if(NOT EXISTS "${Q7411_FAULT_MATRIX_EXE}")
  # Not built (a tree that builds only some targets, such as the fuzz tree).
  cmake_policy(POP)
  return()
endif()

# Listing the cells starts no headset; leaks of the toolkit at exit would
# only spoil the listing under AddressSanitizer.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND "${Q7411_FAULT_MATRIX_EXE}" -datatags
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX MATCHALL "TestFaultMatrix cell [^\n]+" rows "${listing}")
if(NOT status EQUAL 0 OR NOT rows)
  message(WARNING "tst_faultmatrix listed no cells (${status})")
  cmake_policy(POP)
  return()
endif()

set(found_slice "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^TestFaultMatrix cell " "" cell "${row}")
  set(name "faultmatrix/${cell}")
  add_test("${name}" "${Q7411_FAULT_MATRIX_EXE}" "cell:${cell}")
  if(cell IN_LIST Q7411_FAULT_MATRIX_SLICE)
    # A cell runs the worker and the headset on threads of their own: the
    # slice runs under ThreadSanitizer too.
    set(label faultmatrix-slice concurrency)
    list(APPEND found_slice "${cell}")
  else()
    set(label faultmatrix)
  endif()
  set_tests_properties("${name}" PROPERTIES
    ENVIRONMENT "${Q7411_FAULT_MATRIX_ENV}" LABELS "${label}" TIMEOUT 600)
endforeach()

# A slice cell that the matrix no longer has would drop out unseen.
foreach(cell IN LISTS Q7411_FAULT_MATRIX_SLICE)
  if(NOT cell IN_LIST found_slice)
    message(WARNING "fault matrix slice: no cell ${cell}")
    add_test("faultmatrix/missing ${cell}" false)
  endif()
endforeach()
cmake_policy(POP)
