# libbacktrace ships inside GCC's own directory, where only GCC looks by itself.
find_program(QUORVEL_GCC NAMES g++ gcc REQUIRED)
execute_process(COMMAND ${QUORVEL_GCC} -print-file-name=libbacktrace.a
                OUTPUT_VARIABLE backtrace_library OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${backtrace_library}")
  message(FATAL_ERROR "GCC's libbacktrace.a was not found")
endif()
cmake_path(GET backtrace_library PARENT_PATH backtrace_directory)

add_library(quorvel_backtrace INTERFACE IMPORTED)
target_link_libraries(quorvel_backtrace INTERFACE ${backtrace_library})
target_compile_options(quorvel_backtrace INTERFACE -idirafter${backtrace_directory}/include)
