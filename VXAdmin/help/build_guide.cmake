# Lays out the user guide's help project for chmcmd (cmake -P):
#   -DSRC=<guide sources> -DSHOTS=<docs/screenshots> -DOUT=<project folder>
# Each page's marker "<!-- screenshot NAME.png | Caption -->" becomes the
# picture with its caption when SHOTS holds NAME.png at build time, and
# disappears otherwise, so the guide builds with or without screenshots.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB pages RELATIVE ${SRC} ${SRC}/*.htm)
list(SORT pages)
set(files ${pages} guide.css)
file(COPY ${SRC}/guide.css ${SRC}/Help.hhc DESTINATION ${OUT})

foreach(page IN LISTS pages)
  file(READ ${SRC}/${page} text)
  string(REGEX MATCHALL "<!-- screenshot [^ ]+ \\| [^>]* -->" markers "${text}")
  foreach(marker IN LISTS markers)
    string(REGEX REPLACE "<!-- screenshot ([^ ]+) \\| (.*) -->" "\\1" name "${marker}")
    string(REGEX REPLACE "<!-- screenshot ([^ ]+) \\| (.*) -->" "\\2" caption "${marker}")
    set(picture "")
    if(EXISTS ${SHOTS}/${name})
      file(COPY ${SHOTS}/${name} DESTINATION ${OUT}/images)
      list(APPEND files images/${name})
      set(picture "<p class=\"shot\"><img src=\"images/${name}\" alt=\"${caption}\"><br><span class=\"caption\">${caption}</span></p>")
    endif()
    string(REPLACE "${marker}" "${picture}" text "${text}")
  endforeach()
  file(WRITE ${OUT}/${page} "${text}")
endforeach()

list(REMOVE_DUPLICATES files)
set(project "[OPTIONS]
Compatibility=1.1 or later
Compiled file=Help.chm
Contents file=Help.hhc
Default topic=index.htm
Display compile progress=No
Language=0x409 English (United States)
Title=Veltrix Enterprise Edition - User guide

[FILES]
")
foreach(f IN LISTS files)
  string(REPLACE "/" "\\" f "${f}")
  string(APPEND project "${f}\n")
endforeach()
file(WRITE ${OUT}/Help.hhp "${project}")
