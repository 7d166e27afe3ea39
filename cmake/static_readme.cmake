# Writes the README of the static program's folder from its source, with
# the release number, the Debian processor, the description of that
# processor's row of packaging/processors (which names the oldest
# processor of its kind the program runs on) and the oldest Linux the
# program starts on in place of @VERSION@, @ARCHITECTURE@, @PROCESSOR@ and
# @LINUX@. A processor without a row is named by MACHINE, CMake's name for
# it. The Linux is read from the program's ABI note, which its C library
# was built for, so the README cannot promise an older one. The source
# must be printable ASCII (ascii_text.cmake), which an old system's C
# locale shows too, and the text has LF line ends however it was checked out.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DVERSION=... -DARCHITECTURE=...
#              -DPROCESSORS=packaging/processors -DMACHINE=...
#              -DREADELF=... -DPROGRAM=... -P static_readme.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ascii_text.cmake)
read_ascii_text(${INPUT} text)

execute_process(COMMAND ${READELF} --notes ${PROGRAM}
                OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT notes MATCHES "OS: Linux, ABI: ([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "${PROGRAM} has no ABI note that names the Linux it needs")
endif()
# 3.2.0 is said as 3.2, as the release table says it.
set(linux "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
if(NOT CMAKE_MATCH_3 EQUAL 0)
  string(APPEND linux ".${CMAKE_MATCH_3}")
endif()

# The description is what follows the row's first five columns.
file(STRINGS ${PROCESSORS} row REGEX "^${ARCHITECTURE} ")
if(ARCHITECTURE AND row MATCHES "^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +(.+)$")
  set(PROCESSOR "${CMAKE_MATCH_1}")
else()
  set(PROCESSOR "${MACHINE} Linux")
endif()

foreach(name VERSION ARCHITECTURE PROCESSOR)
  string(REPLACE "@${name}@" "${${name}}" text "${text}")
endforeach()
string(REPLACE "@LINUX@" "${linux}" text "${text}")
# A misspelt name would reach the user as it is.
if(text MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${INPUT} holds ${CMAKE_MATCH_0}, which is not a name this script fills in")
endif()
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
