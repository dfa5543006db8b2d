# The maps library: file media with their disk prompt, maps databases (map set
# images, cards, folder bundles), maps and the family map index. The prompt's
# box is shown through the user-interface toolkit (Qt in pc/ only).
skyferry_module(MPL DEPS mdb dsk fil tdb geo win glo thr PRIVATE_DEPS tui dio Qt6::Widgets
  TEST_DEPS tui_testsupport Qt6::Widgets mpl_testsupport mpl_testhooks mpl_folderopens win_syncprobe ICU::uc)

# The reader's hooks for the programs, linked straight into each program so
# that the static reader finds them whatever the archive order. Tests,
# fuzzers and benchmarks link mpl_testhooks instead; no binary holds both.
file(GLOB mpl_hook_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/hooks/*.cpp)
add_library(mpl_hooks OBJECT ${mpl_hook_sources})
target_link_libraries(mpl_hooks PUBLIC mpl mdb)
skyferry_warnings(mpl_hooks)

skyferry_test(mpl_hooks_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/MPL_TextHooksTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/MPL_FileHooksTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/MPL_LabelHooksTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/MPL_MapHooksTest.cpp
  DEPS mpl_hooks mpl mpl_testsupport)
# Every object of the reader, used or not, so that a hook the program set
# lacks fails this link.
target_link_options(mpl_hooks_tests PRIVATE -Wl,--whole-archive $<TARGET_FILE:mdb> -Wl,--no-whole-archive)
add_dependencies(mpl_hooks_tests mdb)
# The label texts are checked against iconv's conversion of the string table.
target_compile_definitions(mpl_hooks_tests PRIVATE
  MPL_STRING_TABLE="${CMAKE_CURRENT_SOURCE_DIR}/resources/strings.txt")
# The same check where the English program's code page is 1252: a user of
# another language (on Windows always so).
skyferry_private_env(mpl_hooks_tests mpl_hooks_env)
add_test(NAME ProgramLabelHooks.TextsInCodePage1252
         COMMAND ${CMAKE_COMMAND} -E env ${mpl_hooks_env}
                 LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 MPL_EXPECTED_CODE_PAGE=1252 $<TARGET_FILE:mpl_hooks_tests>
                 --gtest_filter=ProgramLabelHooks.TextsAreTheStringTablesInTheProgramsCodePage
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})

# The process's catalogue is built once: its tests run in a program of their own.
skyferry_test(mpl_catalogue_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/catalogue/MPL_CatalogueTest.cpp
  DEPS mpl mpl_testsupport mpl_testhooks)

# Names of feature types through the program's hooks, with the custom draw
# types of families in a catalogue made for the purpose: a program of its own.
skyferry_test(mpl_typelabel_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/typelabel/MPL_TypeLabelTest.cpp
  DEPS mpl_hooks mpl mpl_testsupport)

# Maps by key through an installed family, with the program's hooks: a
# catalogue of its own, hence a program of its own.
skyferry_test(mpl_factory_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hooks/tests/factory/MPL_MapFactoryTest.cpp
  DEPS mpl_hooks mpl mpl_testsupport)
