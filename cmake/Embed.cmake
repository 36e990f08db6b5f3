# Links a binary file into an executable as a named resource that
# qlm::FindEmbeddedResource finds at run time.
#   Windows: an RCDATA resource compiled with windres.
#   Linux:   the bytes pulled into .rodata with .incbin, listed in a table the platform layer reads.

function(qlm_embed_resource target name file)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_embed")
  if(WIN32)
    set(rc "${dir}/${name}.rc")
    file(CONFIGURE OUTPUT "${rc}" CONTENT "${name} RCDATA \"${file}\"\n")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${file}")
    target_sources(${target} PRIVATE "${rc}")
  else()
    set(asm "${dir}/${name}.S")
    file(CONFIGURE OUTPUT "${asm}" CONTENT [=[
    .section .rodata.qlm_embedded,"a"
    .balign 16
qlm_res_@name@_begin:
    .incbin "@file@"
qlm_res_@name@_end:
    .byte 0
    .section .rodata.qlm_embedded,"a"
qlm_res_@name@_name:
    .asciz "@name@"
    .section .data.rel.ro.qlm_embedded_table,"aw"
    .balign 8
    .globl qlm_embedded_resource_table
qlm_embedded_resource_table:
    .quad qlm_res_@name@_name
    .quad qlm_res_@name@_begin
    .quad qlm_res_@name@_end - qlm_res_@name@_begin
    .quad 0, 0, 0
    .section .note.GNU-stack,"",@progbits
]=] @ONLY)
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
    target_sources(${target} PRIVATE "${asm}")
  endif()
endfunction()
