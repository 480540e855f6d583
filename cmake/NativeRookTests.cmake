# The project's own GoogleTest programs.
#
# native_rook_add_test_program(<target>
#   SOURCES <file>...
#   [LIBRARIES <library>...]
#   [DEFINITIONS <definition>...]
#   [DEPENDS <target>...]      built first: programs the tests start
#   [LABELS <label>...]        ctest labels of every case
#   [TIMEOUT <seconds>]
#   [COST <cost>])             a high cost makes a parallel ctest start the cases first
#
# Builds the program with gtest_main and registers its cases with ctest, found
# when ctest runs (so a program that is not built yet still configures). With
# NATIVE_ROOK_WHOLE_PROGRAM_ENTRIES, a program without the e2e label is one
# ctest entry that runs all its cases in one process: under a sanitizer, the
# start of a process costs more than most cases take. End-to-end cases wait
# on the program's fixed pauses, so they stay one entry each and overlap.
function(native_rook_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT;COST"
                        "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;LABELS")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  set(properties)
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  list(LENGTH ARG_LABELS label_count)
  if(label_count EQUAL 1)
    list(APPEND properties LABELS ${ARG_LABELS})
  elseif(label_count GREATER 1)
    # Discovery when ctest runs passes a list of labels on as separate words,
    # so only the first would stick; labels of the directory reach every test
    # in it. Such a program has its folder to itself.
    set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
  if(NATIVE_ROOK_WHOLE_PROGRAM_ENTRIES AND NOT "e2e" IN_LIST ARG_LABELS)
    add_test(NAME ${target} COMMAND ${target})
    if(properties)
      set_tests_properties(${target} PROPERTIES ${properties})
    endif()
    return()
  endif()
  # NO_PRETTY_VALUES: the cases are named by their labels, so ctest's names
  # need no dump of each parameter after them.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()
