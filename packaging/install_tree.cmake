# Install-time part of the installed tree, run by `cmake --install` after the
# bundle is copied: strips the bundle when asked, links bin/tessaloom to the
# executable and writes the desktop entry for the prefix.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(bundle "${prefix}/${TESSALOOM_INSTALL_BUNDLE_DIR}")

# Every ELF file of the bundle, whatever it holds, as Debian strips them.
if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${bundle}/*")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      message(STATUS "Stripping: ${file}")
      execute_process(
        COMMAND "${TESSALOOM_STRIP}" --strip-unneeded
          --remove-section=.comment --remove-section=.note "${file}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endif()

# Relative, so that the tree can move to another prefix as it is.
set(launcher "${prefix}/bin/tessaloom")
message(STATUS "Installing: ${launcher}")
file(MAKE_DIRECTORY "${prefix}/bin")
file(REMOVE "${launcher}")
file(CREATE_LINK "../${TESSALOOM_INSTALL_BUNDLE_DIR}/tessaloom" "${launcher}"
  SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${launcher}")

# Exec names the launcher by its full path under the prefix (without the
# staging DESTDIR), so the entry starts this installation whatever PATH is.
# A path with any character outside [A-Za-z0-9/._+-] is quoted as an Exec
# argument (a backslash before each \ " ` $), then escaped as a string value
# (each \ doubled); a % is doubled either way, as field codes start with it.
set(exec_path "${CMAKE_INSTALL_PREFIX}/bin/tessaloom")
if(NOT exec_path MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" exec_path "${exec_path}")
  set(exec_path "\"${exec_path}\"")
  string(REPLACE "\\" "\\\\" exec_path "${exec_path}")
endif()
string(REPLACE "%" "%%" TESSALOOM_INSTALLED_LAUNCHER "${exec_path}")
file(READ "${TESSALOOM_DESKTOP_IN}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
set(desktop "${prefix}/share/applications/${TESSALOOM_APP_ID}.desktop")
message(STATUS "Installing: ${desktop}")
file(WRITE "${desktop}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop}")
