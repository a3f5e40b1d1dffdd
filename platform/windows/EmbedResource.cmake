# zvx_embed_resource(target TYPE NAME FILE)
# Links FILE into target as its module resource (TYPE, NAME) through a resource script compiled by windres,
# which FindResourceW finds at run time. A TYPE or NAME "#n" is the numeric id n. target may be an
# executable, a shared library, a static or an interface library (then the resource goes to every module
# that links target).
function(zvx_embed_resource target type name file)
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(MD5 hash "${target}|${type}|${name}")
  string(SUBSTRING "${hash}" 0 10 hash)
  string(MAKE_C_IDENTIFIER "zvx_res_${target}_${name}_${hash}" symbol)
  foreach(part IN ITEMS type name)
    if(${part} MATCHES "^#([0-9]+)$")
      set(${part} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  string(REPLACE "\\" "/" rc_path "${file}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/zvx_resources/${symbol}.rc)
  file(CONFIGURE OUTPUT ${script} CONTENT "${name} ${type} \"${rc_path}\"\n")
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${file}")

  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "INTERFACE_LIBRARY")
    add_library(${symbol} OBJECT ${script})
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${symbol}>)
  else()
    target_sources(${target} PRIVATE ${script})
  endif()
endfunction()
