# Writes INPUT into OUTPUT as `extern const char kAppConfigText[]`.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "namespace tarvo {\nextern const char kAppConfigText[] = {${bytes}0x00};\n}\n")
