# Lays out the game's run-time folder: images always, the save only when missing.
file(MAKE_DIRECTORY ${DST})
foreach(image button.png reset.png)
  file(COPY_FILE ${SRC}/${image} ${DST}/${image} ONLY_IF_DIFFERENT)
endforeach()
if(NOT EXISTS ${DST}/internalorgans.json)
  file(COPY_FILE ${SRC}/internalorgans.json ${DST}/internalorgans.json)
endif()
