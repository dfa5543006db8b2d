# Build conventions shared by every module.
#
#   skyferry_module(<PREFIX>
#       [DEPS <targets>...]        linked PUBLIC (callers see them too)
#       [PRIVATE_DEPS <targets>...]
#       [TEST_DEPS <targets>...]   extra libraries for the module's tests
#       [SOURCES <files>...])      extra sources, e.g. generated ones
#
# declares, for the folder libs/<PREFIX>:
#   - the static library lower(<PREFIX>) from *.cpp, pc/*.cpp and impl/*.cpp;
#     its public include folder is the module folder itself, so headers are
#     included by their prefixed file name ("GLO_Exception.h");
#   - when tests/*.cpp exist, the GoogleTest program lower(<PREFIX>)_tests,
#     registered with CTest. Tests run with the module's folder as working
#     directory and with VORLIX_REGISTRY_DIR pointing into the build tree, so
#     no test ever touches the user's real settings.

include_guard(GLOBAL)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

option(SKYFERRY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(SKYFERRY_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
include(GoogleTest)

function(skyferry_add_subdirectories parent)
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${parent})
    return()
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/CMakeLists.txt)
    add_subdirectory(${parent})
    return()
  endif()
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${parent} ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

function(skyferry_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Adds a GoogleTest program built from the given sources and registers it.
function(skyferry_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  skyferry_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VORLIX_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry/${name};QT_QPA_PLATFORM=offscreen")
endfunction()

function(skyferry_module prefix)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES" ${ARGN})
  string(TOLOWER ${prefix} target)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/pc/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/impl/*.cpp)
  add_library(${target} STATIC ${srcs} ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  skyferry_warnings(${target})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    skyferry_test(${target}_tests SOURCES ${tests} DEPS ${target} ${M_TEST_DEPS})
  endif()
endfunction()
