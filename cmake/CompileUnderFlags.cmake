# cmake -DCXX=<compiler> -DPROCESSOR=<processor> -DSOURCE=<file> -DINCLUDES=<dir;dir> -DOUT=<dir>
#       -P CompileUnderFlags.cmake
# Compiles SOURCE once per flag set a user's build may choose (debug, frame pointers kept,
# the sanitizers, position-independent code), with the P-256 forms the build policy picks for
# those flags, and fails naming each set it does not compile under.
set(flag_sets
  "-O0 -g"
  "-O1"
  "-O2"
  "-O2 -fno-omit-frame-pointer"
  "-O1 -fno-omit-frame-pointer"
  "-Os -fno-omit-frame-pointer"
  "-O3 -fno-omit-frame-pointer -fPIC"
  "-O2 -fsanitize=address,undefined -fno-omit-frame-pointer"
  "-O1 -fsanitize=address -fno-omit-frame-pointer"
  "-O0 -fsanitize=address"
  "-O2 -fsanitize=thread")
include(${CMAKE_CURRENT_LIST_DIR}/CryptoBuildPolicy.cmake)
set(include_flags)
foreach(dir ${INCLUDES})
  list(APPEND include_flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${OUT}")
set(failed)
set(i 0)
foreach(flags ${flag_sets})
  separate_arguments(flag_list UNIX_COMMAND "${flags}")
  orvane_p256_forms("${flags}" "${PROCESSOR}" field order)
  execute_process(
    COMMAND "${CXX}" -std=c++20 ${flag_list} -DORVANE_P256_FIELD_ASM=${field} -DORVANE_P256_ORDER_ASM=${order}
      ${include_flags} -c "${SOURCE}" -o "${OUT}/unit${i}.o"
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message("${flags} (assembly: field ${field}, order field ${order}): ${rc}\n${err}")
    list(APPEND failed "${flags}")
  endif()
  math(EXPR i "${i} + 1")
endforeach()
if(failed)
  message(FATAL_ERROR "does not compile under: ${failed}")
endif()
