# kelvor_publish_headers(target folder...): lets the target's users include "<folder>/x.h" for the
# named folders of src/ and nothing else. A folder's headers are mirrored as one-line forwarding
# headers under the build tree, and that mirror, not src/, is the target's include root; so a
# layer that does not link a target cannot reach its headers, while every include keeps the
# "<folder>/x.h" form it has today. The forwarding lines are relative, so checkouts share
# compiled objects.
function(kelvor_publish_headers target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    set(source_dir ${PROJECT_SOURCE_DIR}/src/${folder})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*.h)
    foreach(header IN LISTS headers)
      set(forward ${root}/${folder}/${header})
      cmake_path(GET forward PARENT_PATH forward_dir)
      file(RELATIVE_PATH target_path ${forward_dir} ${source_dir}/${header})
      # file(CONFIGURE) rewrites only a changed file, so a reconfigure rebuilds nothing.
      file(CONFIGURE OUTPUT ${forward} CONTENT "#pragma once\n#include \"${target_path}\"\n" @ONLY)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
