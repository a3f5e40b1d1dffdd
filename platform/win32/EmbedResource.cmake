# zvx_embed_resource(target TYPE NAME FILE)
# Links the bytes of FILE into target as its module resource (TYPE, NAME), which FindResourceW finds at run
# time. A TYPE or NAME "#n" is the numeric id n. FILE is rebuilt into the target whenever it changes; a FILE
# made by a custom command must come from the same folder's CMakeLists.txt (or the target must depend on it).
# target may be an executable, a shared library, a static or an interface library (then the blob's object
# goes to every program that links target).
function(zvx_embed_resource target type name file)
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(MD5 hash "${target}|${type}|${name}")
  string(SUBSTRING "${hash}" 0 10 hash)
  string(MAKE_C_IDENTIFIER "zvx_res_${target}_${name}_${hash}" ZVX_RES_SYMBOL)

  # The path is a string in the assembler source, itself inside a C++ string literal.
  string(REPLACE "\\" "\\\\" asm_path "${file}")
  string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
  string(REPLACE "\\" "\\\\" ZVX_RES_FILE "${asm_path}")
  string(REPLACE "\"" "\\\"" ZVX_RES_FILE "${ZVX_RES_FILE}")
  string(REPLACE "\\" "\\\\" ZVX_RES_TYPE "${type}")
  string(REPLACE "\"" "\\\"" ZVX_RES_TYPE "${ZVX_RES_TYPE}")
  string(REPLACE "\\" "\\\\" ZVX_RES_NAME "${name}")
  string(REPLACE "\"" "\\\"" ZVX_RES_NAME "${ZVX_RES_NAME}")

  set(source ${CMAKE_CURRENT_BINARY_DIR}/zvx_resources/${ZVX_RES_SYMBOL}.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cmake/embedded_resource.cpp.in ${source} @ONLY)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${file}")

  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "INTERFACE_LIBRARY")
    # Nothing refers to the blob's object, so an archive would drop it: hand the object to the consumers.
    add_library(${ZVX_RES_SYMBOL} OBJECT ${source})
    target_link_libraries(${ZVX_RES_SYMBOL} PRIVATE zvx_win32)
    zvx_warnings(${ZVX_RES_SYMBOL})
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${ZVX_RES_SYMBOL}> zvx_win32)
  else()
    target_sources(${target} PRIVATE ${source})
    target_link_libraries(${target} PRIVATE zvx_win32)
  endif()
endfunction()
