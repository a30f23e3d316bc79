# Writes PAGE_DIR/files.json, what the page loads and how many bytes each is, and gzip copies (NAME.gz) of
# the files that shrink by a tenth or more.
# Run as: cmake -DPAGE_DIR=... -DDATA_FILES=a;b;... -P manifest.cmake
set(loaded show.js show.wasm)
foreach(name ${DATA_FILES})
  list(APPEND loaded data/${name})
endforeach()

set(entries "")
foreach(name ${loaded})
  file(SIZE ${PAGE_DIR}/${name} bytes)
  list(APPEND entries "{\"name\": \"${name}\", \"bytes\": ${bytes}}")
endforeach()
list(JOIN entries ",\n  " body)
file(WRITE ${PAGE_DIR}/files.json "[\n  ${body}\n]\n")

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
