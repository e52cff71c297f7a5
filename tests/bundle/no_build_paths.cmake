# Fails when any file of the bundle holds the absolute path of the source or
# the build directory: a RUNPATH, a file name in debug information or an
# assertion message that only makes sense on the machine that built it.
#
#   cmake -DBUNDLE_DIR=... -DSOURCE_DIR=... -DBINARY_DIR=... -P no_build_paths.cmake
foreach(variable BUNDLE_DIR SOURCE_DIR BINARY_DIR)
  if(NOT IS_DIRECTORY "${${variable}}")
    message(FATAL_ERROR "${variable} is not a directory: '${${variable}}'")
  endif()
endforeach()

set(paths "${SOURCE_DIR}" "${BINARY_DIR}")
list(REMOVE_DUPLICATES paths)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${BUNDLE_DIR}/*")
if(NOT files)
  message(FATAL_ERROR "the bundle ${BUNDLE_DIR} is empty")
endif()

set(found "")
set(checked 0)
foreach(file IN LISTS files)
  math(EXPR checked "${checked} + 1")
  foreach(path IN LISTS paths)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    # Looks through the file's runs of printable bytes, binaries included.
    file(STRINGS "${file}" matches REGEX "${pattern}" NO_HEX_CONVERSION)
    if(matches)
      file(RELATIVE_PATH name "${BUNDLE_DIR}" "${file}")
      list(GET matches 0 first)
      list(APPEND found "${name} holds ${path} (in \"${first}\")")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " report)
  message(FATAL_ERROR "build-machine paths in the bundle:\n  ${report}")
endif()
message(STATUS "${checked} files of the bundle hold no build-machine path")
