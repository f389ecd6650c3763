# wimbler_embed_assets(<target> <folder> <function>): compiles every file of <folder> into <target>,
# reachable as `const wimbler::platform::AssetTable& wimbler::embedded::<function>()`.
set(WIMBLER_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_assets.py)

function(wimbler_embed_assets target folder function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  set(out_bin ${CMAKE_CURRENT_BINARY_DIR}/${function}.bin)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_bin}
    COMMAND /usr/bin/python3 ${WIMBLER_EMBED_SCRIPT} --root ${folder} --cpp ${out_cpp}
            --bin ${out_bin} --function ${function}
    DEPENDS ${WIMBLER_EMBED_SCRIPT} ${files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  set_source_files_properties(${out_cpp} PROPERTIES OBJECT_DEPENDS ${out_bin})
  target_sources(${target} PRIVATE ${out_cpp})
endfunction()
