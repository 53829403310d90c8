# The folders of the packaged assets, in the build's assets folder, the
# archive and the installed tree.
set(POMLARO_ASSET_FOLDERS fonts media named scenes settings templates)
