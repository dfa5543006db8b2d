# Build conventions shared by every module.
#
#   skyferry_module(<PREFIX>
#       [DEPS <targets>...]        linked PUBLIC (callers see them too)
#       [PRIVATE_DEPS <targets>...]
#       [TEST_DEPS <targets>...]   extra libraries for the module's tests
#       [SOURCES <files>...]       extra sources, e.g. generated ones
#       [AUTOMOC])                 run Qt's moc over the module (and its tests);
#                                  only for modules with Q_OBJECT classes
#
# declares, for the folder libs/<PREFIX>:
#   - the static library lower(<PREFIX>) from *.cpp, pc/*.cpp and impl/*.cpp;
#     its public include folder is the module folder itself, so headers are
#     included by their prefixed file name ("GLO_Exception.h");
#   - when tests/*.cpp exist, the GoogleTest program lower(<PREFIX>)_tests,
#     registered with CTest. Tests run with the module's folder as working
#     directory and with VORLIX_REGISTRY_DIR, VORLIX_DEVICE_DIR, TMPDIR and the
#     XDG folders pointing into the build tree, so no test ever touches the
#     user's real settings, devices or files. Each test process then works in
#     fresh folders of its own below these (tests/support/TEST_Main.cpp).

include_guard(GLOBAL)

# The programs and the libraries they load at run time (skyferry, cardforge,
# libOmbrel.so, the language library, faultcourier) lie side by side here, as
# they do when installed.
set(SKYFERRY_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # (scripts/build lets it cache the sources that use the tests' precompiled
  # header; without that ccache compiles them uncached.)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Linking takes a fifth of the test tree's build with the default linker;
# lld does it in a fraction of that.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

include(SkyferryFuzz)

option(SKYFERRY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
# The libFuzzer programs need the sanitizers whatever the build type.
if((SKYFERRY_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug") OR SKYFERRY_FUZZ)
  set(SKYFERRY_SANITIZED ON)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The test programs, and the programs they start, start thousands of times:
  # a position-independent executable of this size spends most of its start
  # relocating its sanitizer data.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
else()
  set(SKYFERRY_SANITIZED OFF)
endif()
# Line tables are what the sanitizers' stack traces need; full debug
# information (variable locations) costs a fifth of the build's time.
option(SKYFERRY_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT SKYFERRY_FULL_DEBUG_INFO)
  add_compile_options(-g1)
endif()

# A declaration that declares nothing ("int;", as a member whose name a macro
# emptied) is an error for gcc but only a warning for clang, which then builds
# the struct without that member: a layout other files do not share.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Werror=missing-declarations>
                    $<$<COMPILE_LANG_AND_ID:C,Clang>:-Werror=missing-declarations>)

find_package(GTest REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Qt 6 Widgets for the windows of the UI modules (their pc/ code); found once
# here so that every module sees the imported targets. Modules link it
# privately and keep Qt headers out of their public headers. Qt Test drives
# the widgets in the tests as a user does.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
# Qt's keyword macros (slots, signals, emit, foreach) would empty names of
# our own wherever a Qt header comes first; nothing here uses them.
add_compile_definitions(QT_NO_KEYWORDS)
find_package(XercesC REQUIRED)

function(skyferry_add_subdirectories parent)
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${parent})
    return()
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/CMakeLists.txt)
    add_subdirectory(${parent})
    return()
  endif()
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${parent} ${CMAKE_SOURCE_DIR}/${parent}/*)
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

# The options every test program's own sources are compiled with: they must
# be the same for all, as the programs share one precompiled header.
function(skyferry_test_compile_options name)
  skyferry_warnings(${name})
  # The code under test is checked for undefined behaviour where it is built;
  # in the test programs' own sources (thousands of expanded assertions) the
  # checks would take half of the build's time and find nothing of the
  # product's.
  if(SKYFERRY_SANITIZED)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  # The fuzzers' coverage is of the libraries; in the test sources it would
  # only cost compile time and a call per comparison.
  if(SKYFERRY_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # Position-independent as Qt wants it, whatever the target links.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIC)
endfunction()

# Adds a GoogleTest program built from the given sources and registers it.
function(skyferry_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  skyferry_test_compile_options(${name})
  # The sources of a test program are compiled in batches too (below).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${SKYFERRY_UNITY}
                        UNITY_BUILD_BATCH_SIZE ${SKYFERRY_UNITY_BATCH})
  # GoogleTest, GoogleMock and the standard library's common headers are
  # parsed once for all test programs: they are most of a test source's
  # compile time.
  target_precompile_headers(${name} REUSE_FROM skyferry_test_pch)
  # skyferry_test_main (tests/support/TEST_Main.cpp) gives every process
  # folders of its own below the program's, as CTest runs the program's
  # cases side by side.
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock skyferry_test_main)
  # Tests see the program's own resources (message texts, schemas).
  target_link_libraries(${name} PRIVATE skyferry_program_resources)
  # Each test program gets folders of its own for everything a user has only
  # once (settings, devices, temporary, data and runtime folders).
  skyferry_private_env(${name} env)
  # The programs run (and are listed) through "cmake -E env", which carries
  # the folders.
  skyferry_add_test_suites(${name} ${CMAKE_CURRENT_SOURCE_DIR} LAUNCHER ${CMAKE_COMMAND} -E env ${env})
endfunction()

# Registers the cases of a GoogleTest program with CTest, one entry per test
# suite ("program:Suite"), listed when CTest starts (as gtest_discover_tests'
# PRE_TEST mode does) by cmake/SkyferryTestSuites.cmake.
#
#   skyferry_add_test_suites(target workdir [NAME name] [LIST_LAUNCHER word...]
#                            LAUNCHER word...)
#
# NAME (default: the target's) names the entries ("name:Suite") and their
# files; LAUNCHER runs the program, LIST_LAUNCHER (default LAUNCHER) lists its
# cases. Each entry's time-out, a ceiling for a hang, is 600 s, times
# SKYFERRY_TEST_TIMEOUT_SCALE of CTest's environment where that is a whole
# number: on a machine that other work keeps busy (scripts/load-rounds) a
# test's wall time stretches with the load.
set(SKYFERRY_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SkyferryTestSuites.cmake)
function(skyferry_add_test_suites target workdir)
  cmake_parse_arguments(S "" "NAME" "LIST_LAUNCHER;LAUNCHER" ${ARGN})
  if(NOT S_NAME)
    set(S_NAME ${target})
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME})
  set(tests_file ${base}_suites.cmake)
  string(CONCAT content
    "set(SKYFERRY_SUITE_TIMEOUT 600)\n"
    "if(\"\$ENV{SKYFERRY_TEST_TIMEOUT_SCALE}\" MATCHES \"^[1-9][0-9]?$\")\n"
    "  math(EXPR SKYFERRY_SUITE_TIMEOUT \"600 * \$ENV{SKYFERRY_TEST_TIMEOUT_SCALE}\")\n"
    "endif()\n"
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(PROGRAM [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(LAUNCHER [==[${S_LAUNCHER}]==])\n"
    "    set(LIST_LAUNCHER [==[${S_LIST_LAUNCHER}]==])\n"
    "    set(WORKING_DIRECTORY [==[${workdir}]==])\n"
    "    set(PREFIX [==[${S_NAME}:]==])\n"
    "    set(CTEST_FILE [==[${tests_file}]==])\n"
    "    include([==[${SKYFERRY_TEST_SUITES_SCRIPT}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${S_NAME}_NOT_BUILT ${S_NAME}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_suites_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suites_include.cmake)
endfunction()

# The main of every test program: runs the cases after moving the process
# into registry, device, temporary, data and runtime folders of its own.
add_library(skyferry_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TEST_Main.cpp)
skyferry_warnings(skyferry_test_main)
target_link_libraries(skyferry_test_main PUBLIC GTest::gtest)
# Helpers for the tests themselves (tests/support/TEST_*.h).
target_include_directories(skyferry_test_main PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)

# The precompiled header the test programs share (a program of its own, so
# that its options are a test program's).
add_executable(skyferry_test_pch ${CMAKE_SOURCE_DIR}/tests/support/TEST_Pch.cpp)
skyferry_test_compile_options(skyferry_test_pch)
target_link_libraries(skyferry_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(skyferry_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <set> <sstream> <string> <thread> <utility> <vector>)

# The libraries are compiled in batches of sources, one compiler run each:
# their common headers are then parsed once per batch instead of per file.
option(SKYFERRY_UNITY "Compile the libraries in batches of sources" ON)
# Sources per batch: 0, a target's sources all in one, costs the least in
# all and makes whether two files clash independent of the other files; a
# smaller batch recompiles less after an edit.
set(SKYFERRY_UNITY_BATCH 0 CACHE STRING "Sources of a target compiled in one batch (0: all)")

# Every C++ target is compiled in batches of sources, one compiler run each:
# their common headers are then parsed, and their common inline code
# compiled, once per batch instead of per file. A source whose file-local
# names (an anonymous namespace's, a static's) another source of its target
# defines too says so on a line of its own, "// unity: alone", and is
# compiled by itself (the line is read when CMake configures the tree). The
# kernel's C sources are compiled one by one. Called once all targets exist.
function(skyferry_batch_sources dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources OR sources MATCHES "\\.c(;|$)")
      continue()
    endif()
    get_property(chosen TARGET ${target} PROPERTY UNITY_BUILD SET)
    if(NOT chosen)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ${SKYFERRY_UNITY} UNITY_BUILD_BATCH_SIZE ${SKYFERRY_UNITY_BATCH})
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} alone REGEX "^// unity: alone" LIMIT_COUNT 1)
      if(alone)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    skyferry_batch_sources(${child})
  endforeach()
endfunction()

function(skyferry_module prefix)
  cmake_parse_arguments(M "AUTOMOC" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES" ${ARGN})
  string(TOLOWER ${prefix} target)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/pc/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/impl/*.cpp)
  add_library(${target} STATIC ${srcs} ${M_SOURCES})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${SKYFERRY_UNITY} UNITY_BUILD_BATCH_SIZE ${SKYFERRY_UNITY_BATCH})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  skyferry_warnings(${target})
  if(M_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    skyferry_test(${target}_tests SOURCES ${tests} DEPS ${target} ${M_TEST_DEPS})
    if(M_AUTOMOC)
      set_target_properties(${target}_tests PROPERTIES AUTOMOC ON)
    endif()
  endif()
endfunction()

# ------------------------------------------------------------------ resources
#
# Resource files (string tables, "XSD" schemas, bitmaps, dialogs ...) are
# compiled into a target as byte arrays; a CMake script
# (cmake/SkyferryResourceTable.cmake) writes the table source at build time, so
# no tool beyond CMake is needed. The program finds a resource by type and
# number (win::LoadCustomResource), a message text by number
# (win::ResourceString_t) and a dialog template by number
# (afx::GetDialogTemplate).
#
#   skyferry_resources(<target>
#       [ROOTS <folders>...]   resource folders; default: the program's own,
#                              resources/ at the top and every libs/*/resources
#                              and pcapps/*/resources
#       [VERSION <a.b.c.d>]    file version of the table; default: the project's
#       [LANGUAGE <id>])       language id of its texts; default 1033
#
# A resource folder may hold:
#   strings.txt, strings/*.txt
#       string tables, one line per text: the number, one TAB, the text to the
#       end of the line (UTF-8; a CR before the line end is dropped). Blank lines
#       and lines starting with "#" are skipped. Escapes: \n \t \r \\ \" \' and
#       \uXXXX (say \u0020 for a blank that must end a text). Every module keeps
#       its own file (libs/<PREFIX>/resources/strings.txt), so modules never edit
#       a shared file; all tables of a target are merged into one, and a number
#       used twice (or above 65535) stops the build.
#   files.txt
#       other resources, one line each: TYPE<TAB>number<TAB>path, the path
#       relative to the folder of files.txt (XSD<TAB>8105<TAB>../schemas/x.xsd).
#       Type names are upper-cased; "STRINGS" is taken by the string tables.
#       A dialog template is a resource of type DIALOG, one text file per
#       dialog (DIALOG<TAB>5884<TAB>TUI_ProgressDlg.dlg), read when the
#       dialog is first used; libs/AFX/AFX_DialogResource.h gives its form.
#
# An executable or an object library gets the program's own table, which the
# WIN module finds by itself (the symbol SkyferryProgramResourceTable). A shared
# or module library - the language library Skyferry<LANG>.so - exports its table
# through the C function SkyferryResourceTable (WIN_ResourceTable.h) and is
# chosen at start-up with win::SetResourceModule. The object library
# skyferry_program_resources holds the program's table once for all: the
# program links it, and so does every test program (skyferry_test).

set(SKYFERRY_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SkyferryResourceTable.cmake)

# The default resource folders of the program.
function(skyferry_default_resource_roots out)
  file(GLOB roots LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/resources
       ${CMAKE_SOURCE_DIR}/libs/*/resources
       ${CMAKE_SOURCE_DIR}/pcapps/*/resources)
  set(dirs)
  foreach(root IN LISTS roots)
    if(IS_DIRECTORY ${root})
      list(APPEND dirs ${root})
    endif()
  endforeach()
  list(SORT dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(skyferry_resources target)
  cmake_parse_arguments(R "" "VERSION;LANGUAGE" "ROOTS" ${ARGN})
  if(NOT R_ROOTS)
    skyferry_default_resource_roots(R_ROOTS)
  endif()
  if(NOT R_VERSION)
    set(R_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT R_LANGUAGE)
    set(R_LANGUAGE 1033)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(kind LIBRARY)
  else()
    set(kind PROGRAM)
  endif()

  set(strings)
  set(resources)
  set(depends)
  foreach(root IN LISTS R_ROOTS)
    # New files in a folder are found at the next build (CONFIGURE_DEPENDS).
    file(GLOB tables CONFIGURE_DEPENDS ${root}/strings.txt ${root}/strings/*.txt)
    list(SORT tables)
    list(APPEND strings ${tables})
    if(EXISTS ${root}/files.txt)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${root}/files.txt)
      file(STRINGS ${root}/files.txt lines)
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(#|$)")
          continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z0-9_]+)\t([0-9]+)\t(.+)$")
          message(FATAL_ERROR "${root}/files.txt: not TYPE<TAB>number<TAB>path: ${line}")
        endif()
        string(TOUPPER ${CMAKE_MATCH_1} rtype)
        set(number ${CMAKE_MATCH_2})
        get_filename_component(path "${CMAKE_MATCH_3}" ABSOLUTE BASE_DIR ${root})
        if(rtype STREQUAL "STRINGS")
          message(FATAL_ERROR "${root}/files.txt: the type STRINGS is the string tables'")
        endif()
        if(NOT EXISTS ${path})
          message(FATAL_ERROR "${root}/files.txt: no file ${path}")
        endif()
        list(APPEND resources "${rtype}|${number}|${path}")
        list(APPEND depends ${path})
      endforeach()
    endif()
  endforeach()
  list(APPEND depends ${strings})

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(inputs ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.inputs.cmake)
  file(CONFIGURE OUTPUT ${inputs} CONTENT [[
set(OUTPUT "@out@")
set(SOURCE_DIR "@CMAKE_SOURCE_DIR@")
set(KIND "@kind@")
set(VERSION "@R_VERSION@")
set(LANGUAGE "@R_LANGUAGE@")
set(PRODUCT "@PROJECT_NAME@")
set(STRING_FILES "@strings@")
set(RESOURCES "@resources@")
]] @ONLY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${inputs} -P ${SKYFERRY_RESOURCE_SCRIPT}
    DEPENDS ${SKYFERRY_RESOURCE_SCRIPT} ${inputs} ${depends}
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/libs/WIN)
endfunction()

add_library(skyferry_program_resources OBJECT)
skyferry_resources(skyferry_program_resources)

# --------------------------------------------------------------- XML bindings
#
# Bindings of our schemas generated at build time by the CodeSynthesis XSD
# compiler (Debian "xsdcxx"), C++/Tree mapping, C++11, wide characters:
#
#   skyferry_xsd_bindings(<target>
#       SCHEMA <file.xsd>          the schema
#       NAME <base>                the files <base>.h and <base>.cpp, in the
#                                  folder xsd/ of the target's build folder,
#                                  which becomes a public include folder
#       [OPTIONS <options>...])    further options of "xsdcxx cxx-tree"
#
# Decimals are written through the runtime's double serializer, so that they
# come out the way doubles do (below) and not with their trailing zeros cut.
#
# Every translation unit that includes the runtime's headers must agree on how
# doubles are written - fixed point, seven digits after the point ("47.4500000",
# "INF", "-INF", "NaN") - or its inline serializers would differ between them;
# hence once for the whole project.
add_compile_definitions(XSD_CXX_TREE_DOUBLE_FIXED XSD_CXX_TREE_DOUBLE_PRECISION=7)

find_program(XSDCXX_PROGRAM xsdcxx REQUIRED)

set(SKYFERRY_XSD_DECIMAL_SCRIPT ${CMAKE_BINARY_DIR}/cmake/SkyferryXsdDecimals.cmake)
file(CONFIGURE OUTPUT ${SKYFERRY_XSD_DECIMAL_SCRIPT} CONTENT [=[
# Written by cmake/SkyferryBuild.cmake: has the generated serializers write
# decimals as doubles. FILE is the generated source, rewritten in place.
file(READ ${FILE} text)
set(cast "static_cast< const ::xsd::cxx::tree::fundamental_base< ::xml_schema::decimal, wchar_t, ::xml_schema::simple_type, ::xsd::cxx::tree::schema_type::decimal >& > (i)")
string(REPLACE "${cast}" "::xml_schema::as_double(i)" text "${text}")
string(REPLACE "::xml_schema::as_decimal(" "::xml_schema::as_double(" text "${text}")
if(text MATCHES "as_decimal|schema_type::decimal >& >")
  message(FATAL_ERROR "${FILE}: a decimal serializer was left as the compiler wrote it")
endif()
file(WRITE ${FILE} "${text}")
]=] @ONLY)

function(skyferry_xsd_bindings target)
  cmake_parse_arguments(X "" "SCHEMA;NAME" "OPTIONS" ${ARGN})
  get_filename_component(schema ${X_SCHEMA} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/xsd)
  set(header ${dir}/${X_NAME}.h)
  set(source ${dir}/${X_NAME}.cpp)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${XSDCXX_PROGRAM} cxx-tree --std c++11 --char-type wchar_t
            --hxx-regex "%^.*$%${X_NAME}.h%" --cxx-regex "%^.*$%${X_NAME}.cpp%"
            --output-dir ${dir} ${X_OPTIONS} ${schema}
    COMMAND ${CMAKE_COMMAND} -DFILE=${source} -P ${SKYFERRY_XSD_DECIMAL_SCRIPT}
    DEPENDS ${schema} ${SKYFERRY_XSD_DECIMAL_SCRIPT}
    COMMENT "Generating the bindings of ${X_SCHEMA}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${source})
  target_include_directories(${target} PUBLIC ${dir})
  # The generated code is the compiler's, not ours to keep warning-free.
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()
