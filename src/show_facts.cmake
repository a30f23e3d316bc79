# The show's facts that the build needs too, defined once here: the program's name and title, the story's
# pace, the show's keys, the data files and the command line's options. src/CMakeLists.txt makes the show's
# header show_facts.h from them; the install rules, the manual, the Windows README and the page take them
# from here too.

# The program's name, as installed and as --version prints it, and the show's title.
set(SHOW_PROGRAM vorkelz)
set(SHOW_TITLE "Ve Are Da Vorkelz")

# Frames per story line: the show's pace, and the page's, which tells the line a frame shows.
set(SHOW_LINE_FRAMES 50)

# The show's keys as SDL key codes (the driver checks them against SDL's names when it is compiled): the
# one that ends the show, and those held for slow motion and fast forward. They are the DOM key codes of the
# same keys too, which the page's touch controls send.
set(SHOW_KEY_END 27)
set(SHOW_KEY_SLOW 32)
set(SHOW_KEY_FAST 8)

# The data files, found by name in the working directory: the tune, then the image set in load order, each
# image as its handle in the show, its file and whether the scene needs it (bg.bmp is loaded but never
# drawn).
set(SHOW_MUSIC_FILE music.wav)
set(SHOW_IMAGES
  image1 bg.bmp false
  boat boat.bsh true
  boattxt boattxt.bsh true
  car car.bsh true
  cartxt cartxt.bsh true
  zeppelin zeppelini.bsh true
  zeppelintxt zeppelinitxt.bsh true
  map map.bmp true
  beer beer.bmp true
  wave1 wave1.bsh true
  wave2 wave2.bsh true)

# The command line's options, each its name, its kind ("play": the show plays with it; "exit": it prints
# and exits) and what it does: the usage text, the manual page's synopsis and options and the Windows
# README are made from these, and the README's table is checked against the usage text.
set(SHOW_OPTIONS
  "--window" play "play it in a 640x480 window instead of full screen"
  "--help" exit "print this help and exit"
  "--version" exit "print the name and version and exit")

# The lists above column by column, for foreach(... IN ZIP_LISTS ...): each image's handle, file and need,
# each option's name, kind and help.
function(show_columns table)
  list(LENGTH ARGN columns)
  foreach(column_list ${ARGN})
    set(${column_list} "")
  endforeach()
  set(at 0)
  foreach(item IN LISTS ${table})
    math(EXPR column "${at} % ${columns}")
    list(GET ARGN ${column} column_list)
    list(APPEND ${column_list} "${item}")
    math(EXPR at "${at} + 1")
  endforeach()
  math(EXPR rest "${at} % ${columns}")
  if(rest)
    message(FATAL_ERROR "${table} holds ${at} items, not rows of ${columns}")
  endif()
  foreach(column_list ${ARGN})
    set(${column_list} "${${column_list}}" PARENT_SCOPE)
  endforeach()
endfunction()
show_columns(SHOW_IMAGES SHOW_IMAGE_HANDLES SHOW_IMAGE_FILES SHOW_IMAGE_NEEDED)
show_columns(SHOW_OPTIONS SHOW_OPTION_NAMES SHOW_OPTION_KINDS SHOW_OPTION_HELPS)

# The data files by name: the tune, then the images.
set(SHOW_DATA_FILES ${SHOW_MUSIC_FILE} ${SHOW_IMAGE_FILES})
