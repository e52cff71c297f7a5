# Fails when a file of the service includes a header by a path that climbs
# or names the current directory ("../", "./"): such a path would reach a
# layer's folder around the include directories that keep each layer to the
# layers below it. Run with -DROOT=<the service's folder>.
file(GLOB_RECURSE files "${ROOT}/*.h" "${ROOT}/*.cc")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "[\"</]\\.\\.?/")
      list(APPEND found "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" found)
  message(FATAL_ERROR "includes by a relative path:\n${found}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, every include by its layer's path")
