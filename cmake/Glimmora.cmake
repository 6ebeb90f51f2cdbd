# Helpers shared by the folders' CMakeLists.txt files.

# Adds each listed folder that has a CMakeLists.txt of its own.
function(glimmora_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# glimmora_library(NAME DIR [LIBS ...]): a static library of every .cpp in DIR.
# Sources are globbed so that new files need no edit here.
function(glimmora_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# glimmora_test(NAME [WHOLE] SOURCES ... LIBS ...): one GoogleTest program, its tests registered
# with CTest; WHOLE registers the program as one CTest test, so that its cases share what their
# suite starts once (real browsers). Two such programs never run at once: each starts browsers
# and servers of its own, which together would starve a small machine.
function(glimmora_test name)
  cmake_parse_arguments(ARG "WHOLE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE GLIMMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             GLIMMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK whole_programs)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
