# Joins the bundle's parts into one file, each part behind a line naming it.
# PARTS comes joined by '|'.
string(REPLACE "|" ";" PARTS "${PARTS}")
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(text "")
foreach(part ${PARTS})
  get_filename_component(name ${part} NAME)
  file(READ ${part} contents)
  string(APPEND text "// ---- ${name}\n${contents}\n")
endforeach()
file(WRITE ${OUTPUT}.partial "${text}")
file(RENAME ${OUTPUT}.partial ${OUTPUT})
