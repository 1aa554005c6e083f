# quillory_precompiled_headers(<owner> LIBS <libs...> HEADERS <headers...>): an object library that
# only owns a precompiled header of <headers>, built with what <libs> bring; other targets take it
# with target_precompile_headers(<target> REUSE_FROM <owner>), so that the headers are parsed once
# per tree rather than once per file. A header built for other definitions or flags is not used.
function(quillory_precompiled_headers owner)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
  file(WRITE ${anchor} "// The owner of a precompiled header.\n")
  add_library(${owner} OBJECT ${anchor})
  target_link_libraries(${owner} PRIVATE ${P_LIBS})
  target_precompile_headers(${owner} PRIVATE ${P_HEADERS})
endfunction()
