# Writes the manual page as one web page: mandoc's HTML of the page itself
# (-Ofragment) inside a head of our own, with the style sheet written into
# it, so the page loads nothing from elsewhere (mandoc would only link a
# style sheet kept beside it, -Ostyle). Without the style, as an old browser
# shows it, the page still reads: its headings, lists and examples are
# plain HTML. The head says its character set the way every browser since
# Internet Explorer 6 reads it; mandoc writes every character beyond ASCII
# as a character reference anyway.
# Usage: cmake -DMANDOC=... -DPAGE=... -DSTYLE=... -DOUTPUT=... -P manual_html.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${MANDOC} -Thtml -Ofragment ${PAGE} OUTPUT_VARIABLE body
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc -Thtml -Ofragment ${PAGE} failed: ${status}")
endif()
file(READ ${STYLE} style)
# The title is the page's NAME line, as man shows it.
file(STRINGS ${PAGE} name_line REGEX "^bytesight \\\\- " LIMIT_COUNT 1)
string(REPLACE "\\-" "-" title "${name_line}")
file(WRITE ${OUTPUT}.new "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
${style}</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
