# Writes a text for the Windows folder from its source: CR LF at the end of
# every line, since Notepad before Windows 10 1809 shows LF-only text as one
# long line, and the release number in place of @VERSION@. The source must
# be printable ASCII (ascii_text.cmake): XP's Notepad reads UTF-8 without a
# byte-order mark as ANSI.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DVERSION=... -P windows_text.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ascii_text.cmake)
read_ascii_text(${INPUT} text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
