# The launcher's asset pak: ui/ and assets/ with the fonts collected from the system's font
# packages, packed by qlm-pak during the build and embedded in the executables that show the
# launcher document.
#
#   qlm_embed_launcher_pak(target)   make target carry the pak as the resource ASSETS_PAK
#
# The pak command is only known once the top directory has set QLM_PAK_COMMAND (after the
# tools), so the packing step itself is added when the top directory has been read.

set(QLM_LAUNCHER_PAK "${CMAKE_BINARY_DIR}/launcher-pak/launcher.pak")

function(qlm_embed_launcher_pak target)
  if(QLM_HOST_TOOLS_ONLY)
    return()
  endif()
  get_property(wanted GLOBAL PROPERTY QLM_LAUNCHER_PAK_WANTED)
  if(NOT wanted)
    set_property(GLOBAL PROPERTY QLM_LAUNCHER_PAK_WANTED ON)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qlm_add_launcher_pak)
  endif()
  add_dependencies(${target} qlm_launcher_pak)
  qlm_embed_resource(${target} ASSETS_PAK "${QLM_LAUNCHER_PAK}")
endfunction()

function(_qlm_add_launcher_pak)
  set(dir "${CMAKE_BINARY_DIR}/launcher-pak")
  set(stage "${dir}/stage")
  file(MAKE_DIRECTORY "${dir}")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/ui/*" "${CMAKE_SOURCE_DIR}/assets/*")
  # A stage folder gives the pak its names (ui/..., assets/...) with the fonts under
  # assets/fonts/ beside the checked-in assets; it is made afresh so that a removed asset
  # leaves the pak too.
  add_custom_command(
    OUTPUT "${QLM_LAUNCHER_PAK}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/ui" "${stage}/ui"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/assets" "${stage}/assets"
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/collect-fonts" "${stage}/assets/fonts"
    COMMAND "${CMAKE_COMMAND}" -E chdir "${stage}" ${QLM_PAK_COMMAND} build "${QLM_LAUNCHER_PAK}" ui assets
    WORKING_DIRECTORY "${dir}"
    DEPENDS ${QLM_PAK_DEPENDS} ${inputs} "${CMAKE_SOURCE_DIR}/scripts/collect-fonts"
    COMMENT "Packing the launcher asset pak"
    VERBATIM)
  add_custom_target(qlm_launcher_pak DEPENDS "${QLM_LAUNCHER_PAK}")
endfunction()
