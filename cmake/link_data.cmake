# Links the source tree's data/ into a build tree: LINK becomes a symbolic link to SOURCE.
# Usage: cmake -DSOURCE=<source>/data -DLINK=<build>/data -P link_data.cmake
#
# Nothing is ever written through an existing link: a link that already points to SOURCE is
# left alone, a link to anywhere else (a moved or copied tree) is replaced as a link, and
# anything that is not a link is left untouched with an error, so a build can never create
# files inside data/ itself.
if(NOT SOURCE OR NOT LINK)
  message(FATAL_ERROR "link_data.cmake: SOURCE and LINK must both be given")
endif()
get_filename_component(source "${SOURCE}" ABSOLUTE)
get_filename_component(link "${LINK}" ABSOLUTE)

# A build in the source tree itself finds data/ next to the executable already.
if(link STREQUAL source)
  return()
endif()

if(IS_SYMLINK "${link}")
  file(READ_SYMLINK "${link}" current)
  if(current STREQUAL source)
    return()
  endif()
  file(REMOVE "${link}")
elseif(EXISTS "${link}")
  message(FATAL_ERROR "${link} exists and is not a link to ${source}; move it away to let the build link data/ there")
endif()
file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
