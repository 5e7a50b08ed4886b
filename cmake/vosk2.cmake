# The folders of src/, in link order; each one that holds sources becomes the
# static library vosk2_<folder>.
set(VOSK2_FOLDERS base tags shapes platform game world units render interface
                  scripting sound network online)

# Sources of a folder, found again whenever a file is added or removed.
function(vosk2_glob_sources out folder)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
