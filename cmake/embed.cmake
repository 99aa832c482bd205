# corvel_embed(OUT_VAR SYMBOL FILE): generates a .cpp that defines
#   extern const std::span<const unsigned char> SYMBOL;  (namespace corvel::resources)
# holding FILE's bytes, so resources are compiled in and never read at run time.
function(corvel_embed out_var symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
