# The Debian changelog of a native package, made from NEWS.md: each
# "## VERSION (YYYY-MM-DD)" heading an entry, each "- " item a "  * " line,
# an item's further lines (indented by two) indented by four.
#
#   cmake -DNEWS=NEWS.md -DVERSION=X.Y.Z -DMAINTAINER="Name <address>"
#         -DOUTPUT=changelog -P DebianChangelog.cmake
#
# The newest release must be VERSION, so that the package and its changelog
# never disagree.

foreach(var NEWS VERSION MAINTAINER OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "DebianChangelog.cmake: -D${var}=... is missing")
  endif()
endforeach()

# RFC 2822 as Debian's changelog trailer wants it, with the weekday
# (Sakamoto's method; 0 is Sunday).
function(rfc2822_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "NEWS.md: the date ${iso} is not YYYY-MM-DD")
  endif()
  set(year "${CMAKE_MATCH_1}")
  set(dd "${CMAKE_MATCH_3}")
  math(EXPR y "${year}")
  # A leading zero would not read as decimal.
  string(REGEX REPLACE "^0" "" m "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0" "" d "${dd}")
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
    message(FATAL_ERROR "NEWS.md: the date ${iso} is no date")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR w "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${t} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${w} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${dd} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS "${NEWS}" lines ENCODING UTF-8)
set(text "")
set(release "")
set(trailer "")
set(items 0)
set(number 0)
# A release ends with its trailer; an empty release is a mistake.
macro(close_release)
  if(release)
    if(items EQUAL 0)
      message(FATAL_ERROR "NEWS.md: release ${release} lists nothing")
    endif()
    string(APPEND text "\n -- ${MAINTAINER}  ${trailer}\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9-]+)\\)$")
    close_release()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    if(NOT release AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "NEWS.md: the newest release is ${version}, the build's version ${VERSION}")
    endif()
    if(release)
      string(APPEND text "\n")
    endif()
    rfc2822_date("${date}" trailer)
    set(release "${version}")
    set(items 0)
    string(APPEND text "tavrix (${version}) unstable; urgency=medium\n\n")
  elseif(NOT release OR line STREQUAL "")
    # The file's title and introduction, and the blank lines.
  elseif(line MATCHES "^- (.+)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    math(EXPR items "${items} + 1")
  elseif(line MATCHES "^  ([^ ].*)$" AND items GREATER 0)
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "NEWS.md:${number}: neither a release heading nor an item: ${line}")
  endif()
endforeach()
close_release()
if(NOT text)
  message(FATAL_ERROR "NEWS.md: no release heading")
endif()
file(WRITE "${OUTPUT}" "${text}")
