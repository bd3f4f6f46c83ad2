# The camera model folders stand side by side: what both use lives in
# core/devices/common/, so neither model folder includes the other and the common
# folder includes neither. Run at configure time and, as the test
# layering.model_folders, with cmake -DTESKPY_SOURCE_DIR=<repo> -P on this file.

function(teskpy_check_model_folder_includes source_dir)
  set(rules
    "core/devices/plv1280|core/devices/znt/"
    "core/devices/znt|core/devices/plv1280/"
    "core/devices/common|core/devices/znt/"
    "core/devices/common|core/devices/plv1280/")
  set(faults "")
  foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 forbidden)
    file(GLOB_RECURSE files "${source_dir}/${folder}/*.h" "${source_dir}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${forbidden}")
      foreach(line IN LISTS lines)
        file(RELATIVE_PATH relative "${source_dir}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND faults "\n  ${relative}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "An include crosses the camera model folders:${faults}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  teskpy_check_model_folder_includes("${TESKPY_SOURCE_DIR}")
endif()
