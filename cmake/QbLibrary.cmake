# Libraries that say which of their headers others may include.
#
# Every include names its header by folder, "nxt/nxt_connection.h", but no
# target sees the source tree as a whole. Each target gets a folder of its
# own in the build tree that holds links to the headers it offers, at the
# same folder/file paths, and exports that folder as its include directory.
# A target therefore sees the headers of itself and of what it links, and
# nothing else: an include that runs from a lower library to a higher one,
# or to a library it does not name, does not compile.

# qb_library(<name> SOURCES <file>... HEADERS <file>... [PRIVATE_HEADERS <file>...])
#
# A static library of the current folder. HEADERS are the ones it offers to
# the targets that link it; PRIVATE_HEADERS only its own sources include.
# Its dependencies are named with target_link_libraries, PUBLIC when its
# offered headers include theirs.
function(qb_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;HEADERS;PRIVATE_HEADERS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qb_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  if(arg_HEADERS)
    qb_target_headers(${name} PUBLIC ${arg_HEADERS})
  endif()
  if(arg_PRIVATE_HEADERS)
    qb_target_headers(${name} PRIVATE ${arg_PRIVATE_HEADERS})
  endif()
endfunction()

# qb_target_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <header>...)
#
# Makes the include view of `target` for one scope: PUBLIC and INTERFACE
# headers are seen by the targets that link it (PUBLIC ones by the target
# itself too), PRIVATE ones by the target alone. Headers are given relative
# to the current folder. Call it once per target and scope: the view is
# made anew from the list each time CMake configures, so a header taken off
# the list is no longer seen.
function(qb_target_headers target scope)
  if(NOT scope MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
    message(FATAL_ERROR "qb_target_headers(${target}): scope must be PUBLIC, PRIVATE or INTERFACE")
  endif()
  string(TOLOWER ${scope} kind)
  set(view ${CMAKE_BINARY_DIR}/include/${kind}/${target})
  file(REMOVE_RECURSE ${view})
  foreach(header IN LISTS ARGN)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "qb_target_headers(${target}): no header ${source}")
    endif()
    file(RELATIVE_PATH included ${PROJECT_SOURCE_DIR} ${source})
    get_filename_component(folder ${view}/${included} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source} ${view}/${included} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${view})
  # Listed with the sources, so that IDEs show them with their target.
  if(NOT scope STREQUAL "INTERFACE")
    target_sources(${target} PRIVATE ${ARGN})
  endif()
endfunction()
