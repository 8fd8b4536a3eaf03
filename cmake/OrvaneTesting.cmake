# orvane_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT seconds])
# One GoogleTest executable, its cases registered with CTest one by one (in the sanitizer
# build, in a few shards).
function(orvane_add_gtest name)
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvane_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORVANE_VECTORS_DIR="${ORVANE_VECTORS_DIR}")
  if(ORVANE_SANITIZE)
    # A start under the sanitizers costs about a second (the instrumented library is mapped and
    # relocated each time): the cases run in a few processes, GoogleTest's shards, not one each.
    set(shards 4)
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.shard${i} COMMAND ${name})
      set_tests_properties(${name}.shard${i} PROPERTIES LABELS "${T_LABELS}"
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};${T_ENV}")
      if(T_TIMEOUT)
        set_tests_properties(${name}.shard${i} PROPERTIES TIMEOUT ${T_TIMEOUT})
      endif()
    endforeach()
  else()
    set(props LABELS "${T_LABELS}")
    if(T_ENV)
      list(APPEND props ENVIRONMENT "${T_ENV}")
    endif()
    if(T_TIMEOUT)
      list(APPEND props TIMEOUT ${T_TIMEOUT})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
  # The sanitizer pass builds only the programs of the labels it runs.
  if(T_LABELS MATCHES "^(crypto|engine|service-fuzz)$")
    set_property(GLOBAL APPEND PROPERTY ORVANE_SANITIZED_TARGETS ${name})
  endif()
endfunction()

# orvane_lock_gtests(<name> <regex> <lock>)
# Cases of <name> whose names match <regex> run one at a time with every other holder of
# <lock> (RESOURCE_LOCK), applied once the cases are discovered; a case may hold several.
function(orvane_lock_gtests name regex lock)
  if(NOT ORVANE_BUILD_TESTS OR NOT TARGET ${name} OR ORVANE_SANITIZE)
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_lock_${lock}.cmake)
  file(WRITE ${file} "foreach(t IN LISTS ${name}_TESTS)\n"
                     "  if(t MATCHES [==[${regex}]==])\n"
                     "    list(APPEND \"orvane_locks_\${t}\" ${lock})\n"
                     "    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"\${orvane_locks_\${t}}\")\n"
                     "  endif()\n"
                     "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
