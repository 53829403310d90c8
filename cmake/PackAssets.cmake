# Packs the assets folder ASSETS into the zip archive ARCHIVE, entries named
# from the folder's root ("scenes/Main.json"), in a fixed order. Rewritten
# only when an entry changed, so that what depends on it is not rebuilt.
# Only the assets' own folders go in: the folder is also CMake's build
# folder of assets/.
include(${CMAKE_CURRENT_LIST_DIR}/AssetFolders.cmake)
set(patterns)
foreach(folder ${POMLARO_ASSET_FOLDERS})
  list(APPEND patterns ${ASSETS}/${folder}/*)
endforeach()
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${ASSETS} ${patterns})
list(SORT entries)
set(stamp "")
foreach(e ${entries})
  file(TIMESTAMP ${ASSETS}/${e} t "%s" UTC)
  file(SIZE ${ASSETS}/${e} n)
  string(APPEND stamp "${e} ${t} ${n}\n")
endforeach()
set(stamp_file ${ARCHIVE}.entries)
if(EXISTS ${ARCHIVE} AND EXISTS ${stamp_file})
  file(READ ${stamp_file} old)
  if(old STREQUAL stamp)
    return()
  endif()
endif()
file(REMOVE ${ARCHIVE}.tmp)
file(ARCHIVE_CREATE OUTPUT ${ARCHIVE}.tmp PATHS ${entries} FORMAT zip)
file(RENAME ${ARCHIVE}.tmp ${ARCHIVE})
file(WRITE ${stamp_file} "${stamp}")
