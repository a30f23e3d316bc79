# Writes PAGE_DIR/files.json, what the page loads and how many bytes each is, the same files as preloads in
# PAGE_DIR/index.html, so that the browser fetches them at once, and gzip copies (NAME.gz) of the files that
# shrink by a tenth or more.
# Run as: cmake -DPAGE_DIR=... -P manifest.cmake
set(loaded show.js show.wasm maker.js)

set(entries "")
foreach(name ${loaded})
  file(SIZE ${PAGE_DIR}/${name} bytes)
  list(APPEND entries "{\"name\": \"${name}\", \"bytes\": ${bytes}}")
endforeach()
list(JOIN entries ",\n  " body)
file(WRITE ${PAGE_DIR}/files.json "[\n  ${body}\n]\n")

# Fetched by page.js as plain same-origin requests, which a preload "as fetch" with crossorigin matches; the
# program's script is run by a script element, which a preload "as script" matches.
set(links "")
foreach(name files.json ${loaded})
  if(name STREQUAL "show.js")
    string(APPEND links "<link rel=\"preload\" href=\"${name}\" as=\"script\">\n")
  else()
    string(APPEND links "<link rel=\"preload\" href=\"${name}\" as=\"fetch\" crossorigin>\n")
  endif()
endforeach()
file(READ ${PAGE_DIR}/index.html html)
string(REGEX REPLACE "<!-- preloads:[^>]*-->\n" "${links}" html "${html}")
file(WRITE ${PAGE_DIR}/index.html "${html}")

foreach(name ${loaded} index.html page.js page.css files.json)
  set(file ${PAGE_DIR}/${name})
  execute_process(COMMAND gzip -9 -n -k -f ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
  file(SIZE ${file} bytes)
  file(SIZE ${file}.gz packed)
  math(EXPR worth "${bytes} * 9 / 10")
  if(packed GREATER worth)
    file(REMOVE ${file}.gz)
  endif()
endforeach()

# Every file readable by all and every folder open to all, as a host serves them, whatever the umask the
# page was built under.
file(GLOB_RECURSE page_files LIST_DIRECTORIES true ${PAGE_DIR}/*)
foreach(path ${PAGE_DIR} ${page_files})
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                   WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
