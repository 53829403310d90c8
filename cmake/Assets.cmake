# The packaged assets live in one folder of the build tree: the committed
# scenes and settings are copied there, and our generators write the media
# next to them.
set(POMLARO_ASSETS_DIR "${CMAKE_BINARY_DIR}/assets" CACHE INTERNAL "Packaged assets in the build tree")
# The same assets packed into one zip archive (assets/CMakeLists.txt).
set(POMLARO_ASSETS_ZIP "${CMAKE_BINARY_DIR}/assets.zip" CACHE INTERNAL "The packaged assets as a zip archive")
include(${CMAKE_CURRENT_LIST_DIR}/AssetFolders.cmake)
