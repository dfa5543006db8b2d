# The fuzz frame: every reader of outside bytes has a libFuzzer target.
#
#   skyferry_fuzz_target(<name>
#       SOURCES <files>...      the target; it defines LLVMFuzzerTestOneInput
#                               (and may define LLVMFuzzerInitialize)
#       [DEPS <targets>...]     what it links
#       [CI_RUNS <n>]           runs of scripts/fuzz --ci (default 4000)
#       [REPLAY_LIMIT <n>])     inputs of the CTest replay (default 20000)
#
# A target whose input costs a kernel start, a file round trip or a schema
# load takes fewer runs, so that all targets together stay within minutes.
#
# Seeds lie in fuzz/corpus/<name>/. The target's sources are compiled once
# (the object library fuzz_<name>_objects) and linked into two programs that
# hold every target:
#   - fuzz_replay, run as `fuzz_replay <name> <seeds>` by the CTest entry
#     fuzz.<name>: a deterministic mutation run over the seeds (every
#     truncation, fields set to 0, all ones and +-1, fixed-seed bit flips),
#     so every test run exercises the damaged-input paths;
#   - with -DSKYFERRY_FUZZ=ON (clang) the libFuzzer program, started as
#     fuzz/fuzz_<name> (target fuzz_all), run by scripts/fuzz. The whole tree
#     is then compiled with the fuzzer's coverage instrumentation, so the
#     libraries are compiled once for the tests and the fuzzers alike.
# A target's sources keep their own names: each is compiled with
# LLVMFuzzerTestOneInput and LLVMFuzzerInitialize named for the target.

include_guard(GLOBAL)

option(SKYFERRY_FUZZ "Also build the libFuzzer programs of fuzz/ (clang)" OFF)
if(SKYFERRY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SKYFERRY_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_all)
endif()

# The environment every fuzz run and test gets: folders of its own for
# settings, devices, temporary and data files.
function(skyferry_private_env name out)
  set(env ${CMAKE_BINARY_DIR}/test-env/${name})
  foreach(dir registry devices tmp data config run locks)
    file(MAKE_DIRECTORY ${env}/${dir})
  endforeach()
  set(${out}
    VORLIX_REGISTRY_DIR=${env}/registry VORLIX_DEVICE_DIR=${env}/devices TMPDIR=${env}/tmp
    XDG_DATA_HOME=${env}/data XDG_CONFIG_HOME=${env}/config XDG_RUNTIME_DIR=${env}/run
    VORLIX_LOCK_DIR=${env}/locks QT_QPA_PLATFORM=offscreen PARENT_SCOPE)
endfunction()

function(skyferry_fuzz_target name)
  cmake_parse_arguments(F "OWN_PROGRAM" "CI_RUNS;REPLAY_LIMIT" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no seed folder fuzz/corpus/${name}")
  endif()
  if(NOT name MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "fuzz target ${name}: a name of lower-case letters, digits and _")
  endif()
  # Object libraries among the dependencies (the map reader's hooks, the
  # resources) give their objects only to what links them directly.
  set(deps ${F_DEPS} fuzz_support skyferry_program_resources)
  add_library(fuzz_${name}_objects OBJECT ${F_SOURCES})
  skyferry_warnings(fuzz_${name}_objects)
  target_link_libraries(fuzz_${name}_objects PUBLIC ${deps})
  # Every target lives in one program of all targets (below), each under a
  # name of its own; its sources keep libFuzzer's names.
  target_compile_definitions(fuzz_${name}_objects PRIVATE
    LLVMFuzzerTestOneInput=SkyferryFuzzOne_${name} LLVMFuzzerInitialize=SkyferryFuzzInit_${name})
  # A target that defines what its libraries leave to the program (the
  # kernel's host functions) has programs of its own.
  if(F_OWN_PROGRAM)
    set(group ${name})
    set(replay fuzz_replay_${name})
  else()
    set(group all)
    set(replay fuzz_replay)
  endif()
  set_property(GLOBAL APPEND PROPERTY SKYFERRY_FUZZ_GROUPS ${group})
  set_property(GLOBAL APPEND PROPERTY SKYFERRY_FUZZ_TARGETS_${group} ${name})
  set_property(GLOBAL APPEND PROPERTY SKYFERRY_FUZZ_DEPS_${group} fuzz_${name}_objects ${deps})

  skyferry_private_env(fuzz_${name} env)
  if(F_REPLAY_LIMIT)
    list(APPEND env SKYFERRY_FUZZ_REPLAY_LIMIT=${F_REPLAY_LIMIT})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:${replay}> ${name} ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)

  if(SKYFERRY_FUZZ)
    # scripts/fuzz --ci reads the target's run count beside the program.
    set(runs_file ${CMAKE_BINARY_DIR}/fuzz/fuzz_${name}.runs)
    if(F_CI_RUNS)
      file(WRITE ${runs_file} "${F_CI_RUNS}\n")
    else()
      file(REMOVE ${runs_file})
    endif()
  endif()
endfunction()

# The programs of all targets, made once every target is declared: the
# replay of the normal build (fuzz_replay NAME SEEDS) and, with
# SKYFERRY_FUZZ, the libFuzzer program, which takes its target from the
# name it is started by: fuzz/fuzz_<name> is a link to it. Two programs
# instead of two per target: linking is most of a target's build.
function(skyferry_fuzz_programs)
  get_property(groups GLOBAL PROPERTY SKYFERRY_FUZZ_GROUPS)
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    if(group STREQUAL "all")
      set(suffix "")
    else()
      set(suffix _${group})
    endif()
    get_property(names GLOBAL PROPERTY SKYFERRY_FUZZ_TARGETS_${group})
    get_property(deps GLOBAL PROPERTY SKYFERRY_FUZZ_DEPS_${group})
    list(REMOVE_DUPLICATES deps)
    set(table ${CMAKE_BINARY_DIR}/fuzz-programs/FUZZ_TargetTable${suffix}.cpp)
    set(declarations "")
    set(rows "")
    foreach(name IN LISTS names)
      string(APPEND declarations
        "extern \"C\" int SkyferryFuzzOne_${name}(const std::uint8_t*, std::size_t);\n"
        "extern \"C\" int SkyferryFuzzInit_${name}(int*, char***) __attribute__((weak));\n")
      string(APPEND rows "    {\"${name}\", SkyferryFuzzOne_${name}, SkyferryFuzzInit_${name}},\n")
    endforeach()
    file(CONFIGURE OUTPUT ${table} CONTENT [[
// Written by cmake/SkyferryFuzz.cmake: the fuzz targets of one program.
#include "FUZZ_Targets.h"

@declarations@
namespace fuzz {

const Target_t g_targets[] = {
@rows@};
const std::size_t g_targetCount = sizeof g_targets / sizeof g_targets[0];

}  // namespace fuzz
]] @ONLY)
    add_library(fuzz_target_table${suffix} OBJECT ${table})
    target_link_libraries(fuzz_target_table${suffix} PUBLIC fuzz_support)

    add_executable(fuzz_replay${suffix})
    target_link_libraries(fuzz_replay${suffix} PRIVATE fuzz_target_table${suffix} ${deps} fuzz_replay_main)

    if(SKYFERRY_FUZZ)
      set(program skyferry_fuzzers${suffix})
      add_executable(${program} ${CMAKE_SOURCE_DIR}/fuzz/frame/FUZZ_Dispatch.cpp)
      target_link_libraries(${program} PRIVATE fuzz_target_table${suffix} ${deps})
      target_link_options(${program} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-programs)
      foreach(name IN LISTS names)
        add_custom_command(TARGET ${program} POST_BUILD
          COMMAND ${CMAKE_COMMAND} -E create_symlink ../fuzz-programs/${program}
                  ${CMAKE_BINARY_DIR}/fuzz/fuzz_${name}
          VERBATIM)
      endforeach()
      add_dependencies(fuzz_all ${program})
    endif()
  endforeach()
endfunction()
