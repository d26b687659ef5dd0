# qb_place_beside(target placement FILES file... [DEPENDS dependency...]): copies each file beside
# the program of `target` (into the folder it is built in), again whenever the file changes.
# Programs of one folder share one copy: `placement` names the copies of one set of files.
function(qb_place_beside target placement)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES;DEPENDS")
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MAKE_C_IDENTIFIER "${placement}_${dir}" placed_target)
  if(NOT TARGET ${placed_target})
    set(placed)
    foreach(file ${arg_FILES})
      get_filename_component(name "${file}" NAME)
      list(APPEND placed "${dir}/${name}")
      add_custom_command(OUTPUT "${dir}/${name}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${file}" "${dir}/${name}"
        DEPENDS "${file}" ${arg_DEPENDS}
        VERBATIM)
    endforeach()
    add_custom_target(${placed_target} DEPENDS ${placed})
  endif()
  add_dependencies(${target} ${placed_target})
endfunction()
