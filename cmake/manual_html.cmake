# Writes the manual page as one HTML page: mandoc puts its style sheet in
# the page itself, so the page needs nothing from elsewhere.
# Usage: cmake -DMANDOC=... -DPAGE=... -DOUTPUT=... -P manual_html.cmake
execute_process(COMMAND ${MANDOC} -Thtml ${PAGE} OUTPUT_FILE ${OUTPUT}.new
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc -Thtml ${PAGE} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
