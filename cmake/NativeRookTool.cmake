# The tool that native_rook tests, chosen when it is configured: its path is
# compiled into the program, and the program never looks it up at run time.
#
#   NATIVE_ROOK_TOOL_TARGET  an executable target of the including project,
#                            imported or built: the program tests that
#                            target's file ($<TARGET_FILE:...>) and is built
#                            after it;
#   ROOK_BIN_PATH            the absolute path of a rook executable;
#   neither                  the stand-in built in this tree, rook/rook in this
#                            project's binary folder.
#
# Naming both is a configure error: each names the tool on its own, and a
# program that silently tested the other one is what must not happen.
#
# Sets in the including scope: NATIVE_ROOK_TOOL_PATH (a path, or a generator
# expression for a target), NATIVE_ROOK_TOOL_DEPENDS (the target to build
# first, or empty), NATIVE_ROOK_TOOL_IS_STAND_IN and NATIVE_ROOK_STAND_IN_PATH.

set(NATIVE_ROOK_TOOL_TARGET "" CACHE STRING
    "An executable target (imported or built) whose file native_rook tests; not with ROOK_BIN_PATH")
set(ROOK_BIN_PATH "" CACHE FILEPATH
    "Absolute path of the rook executable that native_rook tests (empty: the stand-in)")

set(NATIVE_ROOK_STAND_IN_PATH "${PROJECT_BINARY_DIR}/rook/rook")
set(NATIVE_ROOK_TOOL_IS_STAND_IN OFF)
set(NATIVE_ROOK_TOOL_DEPENDS "")

# `when` is "now", or "later" for the check at the end of the top-level
# directory, of a target that this directory could not see when it was read.
function(native_rook_check_tool_target name when)
  if(NOT TARGET "${name}")
    message(FATAL_ERROR
      "NATIVE_ROOK_TOOL_TARGET is '${name}', which is not a target here. Name an executable "
      "target of the including project: add_executable(<name> ...), or "
      "add_executable(<name> IMPORTED) with its IMPORTED_LOCATION. An imported target must be "
      "defined in the directory that includes native_rook or above it, or be GLOBAL.")
  endif()
  get_target_property(type "${name}" TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR
      "NATIVE_ROOK_TOOL_TARGET is '${name}', whose type is ${type}; native_rook tests the file "
      "of an executable target.")
  endif()
  get_target_property(imported "${name}" IMPORTED)
  get_target_property(global "${name}" IMPORTED_GLOBAL)
  if(when STREQUAL "later" AND imported AND NOT global)
    message(FATAL_ERROR
      "NATIVE_ROOK_TOOL_TARGET is '${name}', an imported target defined after native_rook was "
      "included, which cannot see it: an imported target is visible only where it is defined "
      "and in directories added after it. Define it before including native_rook, or make it "
      "GLOBAL.")
  endif()
endfunction()

if(NOT NATIVE_ROOK_TOOL_TARGET STREQUAL "")
  if(NOT ROOK_BIN_PATH STREQUAL "")
    message(FATAL_ERROR
      "Both NATIVE_ROOK_TOOL_TARGET ('${NATIVE_ROOK_TOOL_TARGET}') and ROOK_BIN_PATH "
      "('${ROOK_BIN_PATH}') name the tool that native_rook tests. Set only one; clear the other "
      "with -DROOK_BIN_PATH= or -DNATIVE_ROOK_TOOL_TARGET=.")
  endif()
  if(TARGET "${NATIVE_ROOK_TOOL_TARGET}")
    native_rook_check_tool_target("${NATIVE_ROOK_TOOL_TARGET}" now)
  else()
    # A target that the including project defines after including this one is
    # checked once the top-level directory has been read. The name goes in
    # as a bracket argument, fixed now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==]
         CALL native_rook_check_tool_target [==[${NATIVE_ROOK_TOOL_TARGET}]==] later)")
  endif()
  set(NATIVE_ROOK_TOOL_PATH "$<TARGET_FILE:${NATIVE_ROOK_TOOL_TARGET}>")
  set(NATIVE_ROOK_TOOL_DEPENDS "${NATIVE_ROOK_TOOL_TARGET}")
  message(STATUS "native_rook tests the file of the target ${NATIVE_ROOK_TOOL_TARGET}")
elseif(ROOK_BIN_PATH STREQUAL "" OR ROOK_BIN_PATH STREQUAL NATIVE_ROOK_STAND_IN_PATH)
  set(NATIVE_ROOK_TOOL_IS_STAND_IN ON)
  set(NATIVE_ROOK_TOOL_PATH "${NATIVE_ROOK_STAND_IN_PATH}")
  set(NATIVE_ROOK_TOOL_DEPENDS native_rook_stand_in)
  message(STATUS "native_rook tests the tool at ${NATIVE_ROOK_TOOL_PATH}")
else()
  set(NATIVE_ROOK_TOOL_PATH "${ROOK_BIN_PATH}")
  message(STATUS "native_rook tests the tool at ${NATIVE_ROOK_TOOL_PATH}")
  if(NOT IS_ABSOLUTE "${ROOK_BIN_PATH}")
    message(WARNING "ROOK_BIN_PATH is not an absolute path: '${ROOK_BIN_PATH}'. "
                    "native_rook needs the absolute path of the rook executable; "
                    "every test will fail to start the tool.")
  elseif(NOT EXISTS "${ROOK_BIN_PATH}")
    message(WARNING "ROOK_BIN_PATH names no file: '${ROOK_BIN_PATH}'. "
                    "Build the tool there, or reconfigure with -DROOK_BIN_PATH=/abs/path/to/rook.")
  elseif(IS_DIRECTORY "${ROOK_BIN_PATH}")
    message(WARNING "ROOK_BIN_PATH names a directory, not an executable: '${ROOK_BIN_PATH}'.")
  endif()
endif()
