# The library's sources compile with hidden visibility, and each first includes `quorvel_interface`, which
# declares the public headers under default visibility. A declaration keeps the visibility of the first one,
# so the shared library exports what the public headers declare and nothing else. The internal classes that a
# public header names without defining them (those behind its pointers) are declared hidden before that. A
# function that a header declares only as a friend takes no visibility from the pragma: its definition is marked
# `[[gnu::visibility("default")]]`, and tests/package/exports finds any that is not.
file(GLOB_RECURSE public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/quorvel/*.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${public_headers})

set(public_text "")
foreach(header IN LISTS public_headers)
  file(READ ${header} text)
  string(APPEND public_text "${text}")
endforeach()

# A list item ends at a semicolon, so the scan sees them as "#".
string(REPLACE ";" "#" scanned "${public_text}")
set(hidden_declarations "")
string(REGEX MATCHALL "\nnamespace [a-z]+ {\n((class|struct) [A-Za-z_0-9]+#\n)+" blocks "${scanned}")
foreach(block IN LISTS blocks)
  string(REGEX MATCH "namespace ([a-z]+)" _ "${block}")
  set(scope quorvel::${CMAKE_MATCH_1})
  if(CMAKE_MATCH_1 STREQUAL "quorvel")
    set(scope quorvel)
  endif()
  string(REGEX MATCHALL "(class|struct) [A-Za-z_0-9]+" declarations "${block}")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "[A-Za-z_0-9]+$" name "${declaration}")
    if(NOT scanned MATCHES "(class|struct) ${name}( [^#]*)? {")
      string(APPEND hidden_declarations "namespace ${scope} { ${declaration}; }\n")
    endif()
  endforeach()
endforeach()

set(public_includes "")
foreach(header IN LISTS public_headers)
  cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/include)
  string(APPEND public_includes "#include \"${header}\"\n")
endforeach()

set(quorvel_interface ${PROJECT_BINARY_DIR}/quorvel_interface.hpp)
file(CONFIGURE OUTPUT ${quorvel_interface} @ONLY CONTENT [[
// Generated: the visibility of the library's declarations.
#pragma GCC visibility push(hidden)
@hidden_declarations@#pragma GCC visibility pop

#pragma GCC visibility push(default)
@public_includes@#pragma GCC visibility pop
]])
