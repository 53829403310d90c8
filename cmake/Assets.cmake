# The packaged assets live in one folder of the build tree: the committed
# scenes and settings are copied there, and our generators write the media
# next to them.
set(POMLARO_ASSETS_DIR "${CMAKE_BINARY_DIR}/assets" CACHE INTERNAL "Packaged assets in the build tree")
