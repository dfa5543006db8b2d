# Writes the program package of the medium (run at build time:
# cmake -DSTAGE=<folder> -DPACKAGE=<file> -DFILES=<a|b|...> -P MakeMedium.cmake):
# the files go into <STAGE>/Skyferry/, which becomes a plain ustar archive (the
# only form Setup reads), and the checksum list SHA256SUMS beside the package
# vouches for each of them ("<sha256>  Skyferry/<name>", as sha256sum writes
# it).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/Skyferry)
string(REPLACE "|" ";" FILES "${FILES}")
set(sums "")
foreach(path IN LISTS FILES)
  get_filename_component(name ${path} NAME)
  # A ustar name field holds 100 bytes; the package has no deeper folders.
  string(LENGTH "Skyferry/${name}" length)
  if(length GREATER 100)
    message(FATAL_ERROR "the package name Skyferry/${name} does not fit a ustar header")
  endif()
  file(COPY ${path} DESTINATION ${STAGE}/Skyferry)
  file(SHA256 ${STAGE}/Skyferry/${name} hash)
  string(APPEND sums "${hash}  Skyferry/${name}\n")
endforeach()
get_filename_component(folder ${PACKAGE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
# CMake's own tar writes no plain ustar; GNU tar does, and refuses a name
# that would not fit.
find_program(TAR_PROGRAM tar REQUIRED)
execute_process(COMMAND ${TAR_PROGRAM} --format=ustar --owner=0 --group=0 --numeric-owner --sort=name
                        -cf ${PACKAGE} Skyferry
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the package ${PACKAGE} could not be made")
endif()
file(WRITE ${folder}/SHA256SUMS "${sums}")
