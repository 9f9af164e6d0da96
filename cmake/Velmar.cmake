# Shared build settings for every target of the project.

function(velmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(VELMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmar_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every TEST becomes its own CTest case.
function(velmar_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  velmar_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${T_LABELS}")
endfunction()

# velmar_component(<target> [EXCLUDE <files...>] [LIBS <targets...>] [TEST_LIBS <targets...>])
# A static library of every .cpp file in the calling folder; each <file>_test.cpp becomes its own
# test executable <target>_<file>_test linked with the library.
function(velmar_component name)
  cmake_parse_arguments(C "" "" "EXCLUDE;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(srcs)
  set(tests)
  foreach(f IN LISTS all)
    get_filename_component(n ${f} NAME)
    if(n IN_LIST C_EXCLUDE)
      continue()
    elseif(n MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()
  if(NOT srcs)
    # Nothing written yet: an empty interface so that dependants still configure.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${C_LIBS})
  velmar_warnings(${name})
  foreach(t IN LISTS tests)
    get_filename_component(tn ${t} NAME_WE)
    velmar_test(${name}_${tn} SOURCES ${t} LIBS ${name} ${C_TEST_LIBS})
  endforeach()
endfunction()
