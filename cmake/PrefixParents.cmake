# Run first by `cmake --install`: notes the folders on the way to the prefix (DESTDIR's too)
# that do not exist yet. The install makes them under the caller's umask (0700 under 077);
# cmake/StripInstalled.cmake opens them to all, as it opens those below the prefix, so that
# members reach the installed client. A folder that exists keeps its mode.
set(ORVANE_MADE_PARENTS)
set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
cmake_path(SET dir NORMALIZE "${dir}")
string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
while(NOT EXISTS "${dir}")
  list(APPEND ORVANE_MADE_PARENTS "${dir}")
  cmake_path(GET dir PARENT_PATH parent)
  if(parent STREQUAL dir OR parent STREQUAL "")
    break()
  endif()
  set(dir "${parent}")
endwhile()
