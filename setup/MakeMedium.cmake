# Writes the program package of the medium (run at build time:
# cmake -DSTAGE=<folder> -DPACKAGE=<file> -DFILES=<a|b|...> -P MakeMedium.cmake):
# the files go into <STAGE>/Skyferry/, which becomes a ustar archive.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/Skyferry)
string(REPLACE "|" ";" FILES "${FILES}")
foreach(path IN LISTS FILES)
  file(COPY ${path} DESTINATION ${STAGE}/Skyferry)
endforeach()
get_filename_component(folder ${PACKAGE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE} --format=paxr Skyferry
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the package ${PACKAGE} could not be made")
endif()
