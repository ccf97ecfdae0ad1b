# Writes the text of the file FIRST followed by that of SECOND as a C++ string
# constant into OUTPUT:
#   cmake -DFIRST=<a.sql> -DSECOND=<b.sql> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DHEADER=<include> -P embed_text.cmake
file(READ "${FIRST}" text)
file(READ "${SECOND}" second)
string(APPEND text "${second}")
string(FIND "${text}" ")sql\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the text holds the raw string's closing mark )sql\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${FIRST} and ${SECOND} at build time; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace corvadel::db {\n\n"
  "const char* const ${SYMBOL} = R\"sql(${text})sql\";\n\n"
  "}  // namespace corvadel::db\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
