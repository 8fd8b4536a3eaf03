# Run last by `cmake --install`: every program and library it installed is stripped, and its
# debug information (where the build type made any) is kept, compressed, in .debug/<name>.debug
# beside it behind a GNU debuglink (gdb looks there by itself), as Debian's packages keep theirs.
# ORVANE_OBJCOPY and ORVANE_READELF are set by the install rule that includes this.
# The manifest names the installed files without DESTDIR (a root being filled), where they lie.
foreach(entry IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  set(file "$ENV{DESTDIR}${entry}")
  if(IS_SYMLINK "${file}" OR NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  # A file installed unchanged a second time is already stripped: its debug file stays as it is.
  execute_process(COMMAND "${ORVANE_READELF}" -S --wide "${file}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf cannot read ${file}")
  endif()
  cmake_path(SET file NORMALIZE "${file}")
  if(NOT sections MATCHES "\\.debug_info")
    # No debug information (a Release build): only the symbol table goes, and no debug file.
    if(sections MATCHES "\\.symtab")
      message(STATUS "Stripping: ${file}")
      execute_process(COMMAND "${ORVANE_OBJCOPY}" --strip-unneeded --remove-section=.comment "${file}"
        RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot strip ${file}")
      endif()
    endif()
    continue()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  set(debug "${dir}/.debug/${name}.debug")
  file(MAKE_DIRECTORY "${dir}/.debug")
  message(STATUS "Stripping: ${file} (debug information in ${debug})")
  execute_process(COMMAND "${ORVANE_OBJCOPY}" --only-keep-debug --compress-debug-sections "${file}" "${debug}"
    RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The debuglink is made from the debug file's name and checksum, looked up beside the
    # program, in its .debug folder, by that name.
    execute_process(COMMAND "${ORVANE_OBJCOPY}" --strip-unneeded --remove-section=.comment
      "--add-gnu-debuglink=${debug}" "${file}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${file}")
  endif()
  cmake_path(SET entry NORMALIZE "${entry}")
  cmake_path(GET entry PARENT_PATH entry)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}/.debug/${name}.debug")
endforeach()

# The folders the install made take the umask (0700 under 077): every folder from the prefix down
# to what was installed, and those it made above the prefix (cmake/PrefixParents.cmake), is
# opened to all for reading and entering (nothing else of its mode changes), so members run the
# client and load what it loads.
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
set(folders)
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(SET dir NORMALIZE "${file}")
  cmake_path(GET dir PARENT_PATH dir)
  string(FIND "${dir}/" "${prefix}" at)
  while(at EQUAL 0 AND NOT "${dir}/" STREQUAL "${prefix}")
    list(APPEND folders "${dir}")
    cmake_path(GET dir PARENT_PATH dir)
    string(FIND "${dir}/" "${prefix}" at)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(TRANSFORM folders PREPEND "$ENV{DESTDIR}")
execute_process(COMMAND chmod go+rx "$ENV{DESTDIR}${prefix}" ${folders} ${ORVANE_MADE_PARENTS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot open the installed folders to their users")
endif()
