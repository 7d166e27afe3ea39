# Reads a text a release file carries as it is shown: printable ASCII,
# which any terminal, pager and XP's Notepad shows as it is in any locale,
# ending with a line end. file(READ) drops carriage returns, so a source
# checked out with CR LF line ends gives the same text.
function(read_ascii_text path text_variable)
  file(READ ${path} text)
  if(text MATCHES "[^\n -~]")
    message(FATAL_ERROR "${path} holds a byte that is neither printable ASCII nor a line end")
  endif()
  if(NOT text MATCHES "\n$")
    message(FATAL_ERROR "${path} does not end with a line end")
  endif()
  set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()
