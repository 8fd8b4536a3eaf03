# How the primitives library is built, decided here once for the whole tree.
#
# The library is optimised (-O2) in every build type, so that its tests (key generations, many
# scalar multiplications) take in a Debug build what they take in a release. The P-256 field and
# order-field headers hold inline assembly that asks for most of the general registers;
# whether they take it or their C form is one choice for every file that includes them (the
# library, its tests and benchmarks), made from the flags those files are compiled with, so
# that no build links two bodies of one inline function. A file compiled unoptimised cannot
# give the assembly its registers, and AddressSanitizer's frames take one more than the order
# field's product can spare: then the C forms are taken everywhere, the library included.

# orvane_p256_forms(<flags> <processor> <field var> <order var>): 1 or 0 in each variable, the
# assembly of the field (p256_fe.h) and of the order field (p256_scalar.h) under <flags>, the
# compile flags of the least optimised file that includes them. The last -O option counts;
# none is -O0, and -Og is treated as unoptimised.
function(orvane_p256_forms flags processor field_var order_var)
  set(optimised 0)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${flags}")
  foreach(level ${levels})
    string(STRIP "${level}" level)
    if(level MATCHES "^-O(0|g)?$" AND NOT level STREQUAL "-O")
      set(optimised 0)
    else()
      set(optimised 1)
    endif()
  endforeach()
  set(field 0)
  set(order 0)
  if(processor MATCHES "^(x86_64|AMD64|amd64)$" AND optimised)
    set(field 1)
    set(order 1)
    if(flags MATCHES "-fsanitize=[^ ]*address")
      set(order 0)
    endif()
  endif()
  set(${field_var} ${field} PARENT_SCOPE)
  set(${order_var} ${order} PARENT_SCOPE)
endfunction()

# The target every user of the library links (cryptolib links it publicly): the choice as
# compile definitions. The least optimised includers are the files outside the library,
# compiled with the build type's flags.
function(orvane_crypto_build_policy target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  get_directory_property(options COMPILE_OPTIONS)
  string(JOIN " " options ${options})
  orvane_p256_forms("${flags} ${options}" "${CMAKE_SYSTEM_PROCESSOR}" field order)
  add_library(${target} INTERFACE)
  target_compile_definitions(${target} INTERFACE ORVANE_P256_FIELD_ASM=${field} ORVANE_P256_ORDER_ASM=${order})
  message(STATUS "P-256 assembly: field ${field}, order field ${order}")
endfunction()

# The library's own optimisation, after the build type's flags.
set(ORVANE_CRYPTOLIB_OPTIMISATION -O2)
