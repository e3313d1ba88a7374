# Writes a C++ source that holds one text file as a NUL-terminated constant:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<constant> -P embed_text.cmake
# The constant is declared `extern const char NAME[];` by the code that uses it.
file(READ ${INPUT} text)
set(delimiter "QUILLON_EMBED")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter ${delimiter}")
endif()
file(RELATIVE_PATH shown ${CMAKE_CURRENT_LIST_DIR}/.. ${INPUT})
set(content "// Generated from ${shown} at build time; edit that file instead.\n")
string(APPEND content "namespace ${NAMESPACE} {\n")
string(APPEND content "extern const char ${NAME}[];\n")
string(APPEND content "const char ${NAME}[] = R\"${delimiter}(${text})${delimiter}\";\n")
string(APPEND content "}  // namespace ${NAMESPACE}\n")
# Rewritten only when it changes, so an unchanged script rebuilds nothing.
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
