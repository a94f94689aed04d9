# Writes the installer's two file lists from the staged folder, so that the uninstaller removes
# exactly what the installer put there (and never a folder the user chose with files of their
# own in it):
#   cmake -DSTAGE=<staged folder> -DOUT=<folder for the lists> -P nsis_lists.cmake
# OUT/install.nsh: SetOutPath and File for every file; OUT/uninstall.nsh: Delete for every file,
# then RMDir for every folder, deepest first; OUT/size.nsh: the installed size in KiB, as the
# Apps list shows it.
# Empty list entries (the top folder's "") count.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${STAGE} holds no files")
endif()

# Folder by folder, the program's own first.
set(folders "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)

set(install "")
set(uninstall "")
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(folder STREQUAL "")
    string(APPEND install "SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
  endif()
  foreach(file IN LISTS files)
    get_filename_component(file_folder "${file}" DIRECTORY)
    if(file_folder STREQUAL folder)
      string(REPLACE "/" "\\" windows_file "${file}")
      string(APPEND install "File \"${STAGE}/${file}\"\n")
      string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
    endif()
  endforeach()
endforeach()
list(REMOVE_ITEM folders "")

# Every folder and the folders above it, deepest first.
set(all_folders "")
foreach(folder IN LISTS folders)
  while(NOT folder STREQUAL "")
    list(APPEND all_folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES all_folders)
list(SORT all_folders)
list(REVERSE all_folders)
foreach(folder IN LISTS all_folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

set(bytes 0)
foreach(file IN LISTS files)
  file(SIZE ${STAGE}/${file} size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR kib "(${bytes} + 1023) / 1024")

file(WRITE ${OUT}/install.nsh "${install}")
file(WRITE ${OUT}/size.nsh "!define INSTALLED_KIB ${kib}\n")
file(WRITE ${OUT}/uninstall.nsh "${uninstall}")
