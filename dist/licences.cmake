# The licence texts of the libraries built into the show's outputs for other systems (the Windows zip, the
# web page), written by one function so that both say the same of each. Included by windows/zip.cmake and
# web/licences.cmake.

# The line between a note and the texts after it.
set(licence_rule "------------------------------------------------------------------------------------------------")

# Sets OUT to a library's licence text: a note that WHAT is built with TOOLCHAIN from Debian's source
# package and version in SOURCE ("PACKAGE VERSION") and where that exact source is, then MORE (a paragraph
# of what else is built in, after an empty line, or nothing); the licence in LICENCE_FILE; then Debian's
# record of the origin and licence of each file of that source, RECORD_FILE. Line ends are "\n"; the
# caller writes the file with its own.
function(library_licence_text out what toolchain source more licence_file record_file)
  string(REPLACE " " ";" source "${source}")
  list(GET source 0 package)
  list(GET source 1 version)
  file(READ ${licence_file} licence)
  file(READ ${record_file} record)
  set(${out}
"${what} is built with ${toolchain} from Debian's source package ${package}, version ${version},
with Debian's patches, and is passed on under the licence below. Its exact source:

  apt-get source ${package}=${version}     (on Debian)
  https://snapshot.debian.org/package/${package}/${version}/
${more}
After the licence, Debian's record of where each file of that source comes from and its licence.

${licence_rule}

${licence}
${licence_rule}

${record}" PARENT_SCOPE)
endfunction()
