# The show's facts that the build needs too, defined once here: the program's name and title, the data files
# and the command line's options. src/CMakeLists.txt makes the show's headers from them (show_facts.h,
# data_files.def, options.def); the install rules, the manual, the Windows README and the page take them from
# these lists.

# The program's name, as installed and as --version prints it, and the show's title.
set(SHOW_PROGRAM vorkelz)
set(SHOW_TITLE "Ve Are Da Vorkelz")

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

# The data files by name: the tune, then the images.
set(SHOW_DATA_FILES ${SHOW_MUSIC_FILE})
list(LENGTH SHOW_IMAGES n)
foreach(i RANGE 1 ${n} 3)
  list(GET SHOW_IMAGES ${i} file)
  list(APPEND SHOW_DATA_FILES ${file})
endforeach()
