# Writes a text for the Windows folder from its source: CR LF at the end of
# every line, since Notepad before Windows 10 1809 shows LF-only text as one
# long line, and the release number in place of @VERSION@. The source must
# be printable ASCII: XP's Notepad reads UTF-8 without a byte-order mark as
# ANSI. file(READ) drops carriage returns, so a source checked out with
# CR LF line ends gives the same text.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DVERSION=... -P windows_text.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} text)
if(text MATCHES "[^\n -~]")
  message(FATAL_ERROR "${INPUT} holds a byte that is neither printable ASCII nor a line end")
endif()
if(NOT text MATCHES "\n$")
  message(FATAL_ERROR "${INPUT} does not end with a line end")
endif()
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
