# Shared build settings and small helpers.

add_library(rodar_options INTERFACE)
target_compile_options(rodar_options INTERFACE -Wall -Wextra)
target_compile_definitions(rodar_options INTERFACE
  RODAR_VERSION="${PROJECT_VERSION}"
  RODAR_PRODUCT_NAME="Keldor")

if(RODAR_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(rodar_options INTERFACE ${_san})
  target_link_options(rodar_options INTERFACE ${_san})
endif()

if(RODAR_FUZZ)
  # Libraries are instrumented for coverage; the fuzz executables add the driver.
  target_compile_options(rodar_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(rodar_options INTERFACE -fsanitize=address,undefined)
endif()

# rodar_collect_sources(<out-var> <folder>...): every .cpp under src/<folder>, leaving out the
# Qt code, which lives in "qt/" subfolders and goes into the GUI library.
function(rodar_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "/qt/")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# rodar_collect_qt_sources(<out-var> <folder>...): the .cpp and .h files of the "qt/" subfolders.
function(rodar_collect_qt_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(FILTER found INCLUDE REGEX "/qt/")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# rodar_library(<name> SOURCES ... DEPS ...): a static library, or an interface library while
# the folders hold no code yet.
function(rodar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC rodar_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE rodar_options ${ARG_DEPS})
  endif()
endfunction()
