# vx_write_library_graph(FILE): writes the link graph of this build's own
# targets to FILE, one "target dependency" pair a line (and "target target"
# for every target, so a target without links is listed too), in the input
# form of tsort(1). Direct links only, as the CMakeLists state them (a
# target's LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES); imported and
# outside libraries are left out. tests/library_graph_check.sh fails the
# suite when the graph has a cycle.

function(_vx_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vx_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vx_write_library_graph file)
  _vx_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(pairs "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    string(APPEND pairs "${target} ${target}\n")
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      if(link AND NOT link MATCHES "-NOTFOUND$" AND link IN_LIST targets)
        string(APPEND pairs "${target} ${link}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE "${file}" "${pairs}")
endfunction()
