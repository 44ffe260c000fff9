# cmake/embed.cmake on small files in WORK: the base64 SHA-256 a policy names (the published
# digest of "abc", and of the empty file), the bytes as escapes, and the refusal of text that
# would leave its element early.
#   cmake -DEMBED=cmake/embed.cmake -DWORK=DIR -P embed_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(embed out names files result)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=ns "-DNAMES=${names}"
                          "-DFILES=${files}" -P ${EMBED}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  set(${result} "${status}: ${error}" PARENT_SCOPE)
endfunction()

file(WRITE "${WORK}/abc.js" "abc")
file(WRITE "${WORK}/empty.css" "")
embed("${WORK}/out.cpp" "kA;kE" "${WORK}/abc.js;${WORK}/empty.css" result)
if(NOT result MATCHES "^0: ")
  message(FATAL_ERROR "embedding failed: ${result}")
endif()
file(READ "${WORK}/out.cpp" source)
foreach(part
    "namespace ns {"
    "extern const char kA[] = {\n    '\\x61','\\x62','\\x63','\\0'};"
    "extern const char kAHash[] = \"sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=\";"
    "extern const char kE[] = {\n    '\\0'};"
    "extern const char kEHash[] = \"sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\";")
  string(FIND "${source}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "'${part}' is not in the generated source:\n${source}")
  endif()
endforeach()

foreach(text "x = '</script>';" "/* </STYLE> */" "<!-- x")
  file(WRITE "${WORK}/bad.js" "${text}")
  embed("${WORK}/bad.cpp" "kB" "${WORK}/bad.js" result)
  if(result MATCHES "^0: " OR NOT result MATCHES "holds '[^']*',[ \t\n]+which")
    message(FATAL_ERROR "'${text}' was not refused: ${result}")
  endif()
  if(EXISTS "${WORK}/bad.cpp")
    message(FATAL_ERROR "a source was written for '${text}'")
  endif()
endforeach()
message(STATUS "embed.cmake: hashes, bytes and refusals as expected")
