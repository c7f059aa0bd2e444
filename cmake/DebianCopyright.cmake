# The package's copyright file in Debian's machine-readable format, made
# from LICENSE: its "Copyright (c)" line and the licence text after it.
#
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -P DebianCopyright.cmake

foreach(var LICENSE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "DebianCopyright.cmake: -D${var}=... is missing")
  endif()
endforeach()

file(READ "${LICENSE}" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${LICENSE}: no \"Copyright (c)\" line followed by the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)
# Continuation lines start with a blank; an empty line is " .".
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")

file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tavrix

Files: *
Copyright: ${holder}
License: Expat
Comment: The MIT licence; Expat is Debian's name for this text of it.

License: Expat
 ${body}
")
