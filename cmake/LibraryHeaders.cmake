# Each library's own include folder, made in the build tree so that every header stays where it
# is and every include keeps its text ("core/json.h"): the folder holds a link named `core` to
# the source folder core/, and only the targets that link the library get it on their include
# path. A target that does not link qlm_core cannot find "core/json.h".
#
#   qlm_library_headers(<target> <folder>... [EXCLUDE <folder>...])
#       <target>'s PUBLIC include folder holds each <folder> (a path from the top of the tree).
#   qlm_header_folder(<out-var> <name> <folder>... [EXCLUDE <folder>...])
#       makes the folder only, for a target to add as it sees fit (a PRIVATE one).
#
# A folder below <folder> that belongs to another library is named in EXCLUDE: the folders
# around it are then made for real and each of their other entries is linked on its own, so
# that rml's folder holds every stage of the engine but not rml/host or rml/render/gl2.

# Links <path> (a file or folder of the source tree) into <root>, leaving out <excludes>.
function(_qlm_header_mirror root path excludes)
  set(inner "")
  foreach(exclude IN LISTS excludes)
    if(exclude STREQUAL path)
      return()
    endif()
    string(FIND "${exclude}" "${path}/" at)
    if(at EQUAL 0)
      list(APPEND inner "${exclude}")
    endif()
  endforeach()
  if(NOT inner)
    get_filename_component(parent "${root}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY "${root}/${path}")
  # Configured again when an entry comes or goes, so that a new header is linked too.
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${CMAKE_SOURCE_DIR}"
       "${CMAKE_SOURCE_DIR}/${path}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${entry}" OR entry MATCHES "\\.(h|hpp|inl)$")
      _qlm_header_mirror("${root}" "${entry}" "${inner}")
    endif()
  endforeach()
endfunction()

function(qlm_header_folder out name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qlm_header_folder(${name}): no folder")
  endif()
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  # Made afresh at each configure, so that a removed or moved folder leaves no stale link.
  # Removing a link removes the link only, never what it points to.
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "qlm_header_folder(${name}): ${folder} is not a folder of the tree")
    endif()
    _qlm_header_mirror("${root}" "${folder}" "${arg_EXCLUDE}")
  endforeach()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

function(qlm_library_headers target)
  qlm_header_folder(root ${target} ${ARGN})
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
