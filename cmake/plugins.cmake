# fx_add_plugin(NAME REVISION <1|2> SOURCES ... [LIBRARIES ...] [LV2_LIBRARIES ...]
#               [EDITOR_SOURCES ...] [EDITOR_LIBRARIES ...] [BENCH_ONLY])
#
# A plug-in module: its effect sources over the effect core of the given revision, the
# legacy record's glue, and the module entry that exports `main` and nothing else. It
# lands in build/plugins/NAME.so (NAME.dll in the Windows cross builds, cmake/toolchains)
# and is installed where hosts look for plug-ins. LIBRARIES are linked into every binary
# of the effect, e.g. the real backends of the platform layers.
#
# The effect sources are also an object library, NAME_effect, so that a test program
# can link the same effect with record/module_entry.cpp (without the export), in-memory
# platform backends, and drive it through fxhost::Plugin::attach(..., runMain).
#
# EDITOR_SOURCES: the effect's own editor (an object library, NAME_editor, defining
# createEditor), linked with EDITOR_LIBRARIES (its window backend) into the legacy module
# and, where LV2 bundles are built, into the bundle's user interface only: the LV2 audio
# binary never contains an editor. Without them the legacy module links
# record/no_editor.cpp.
#
# Where FX_LV2 is on, the same effect is also an LV2 bundle (fx_add_lv2_bundle below);
# LV2_LIBRARIES take the place of LIBRARIES there (default: the same).
#
# BENCH_ONLY: a module for the benchmark alone, in build/bench: not among the plug-ins
# the tests and the demo find, not installed; where FX_LV2 is on, its LV2 bundle is the
# benchmark's alone too (fx_add_lv2_bundle's BENCH_ONLY).
set(FX_PLUGIN_INSTALL_DIR "lib/fxsuite" CACHE STRING "Where `install` puts the plug-ins")
set(FX_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where `install` puts the LV2 bundles")
set(FX_LV2_DIR ${CMAKE_BINARY_DIR}/lv2)

# The properties every LV2 binary of a bundle shares: no prefix, hidden symbols but the
# ones EXPORTS (a version script) names, no exceptions or run-time types, and in the
# release builds its own C++ runtime.
function(fx_lv2_binary_properties target exports)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
  if(FX_SANITIZE MATCHES "thread")
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
  endif()
  if(NOT FX_SANITIZE AND NOT FX_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
    target_compile_definitions(${target} PRIVATE FX_OWN_CXX_RUNTIME)
  endif()
endfunction()

# fx_add_lv2_bundle(NAME REVISION <1|2> [EDITOR] [BENCH_ONLY] [LIBRARIES ...])
#
# build/lv2/NAME.lv2: the LV2 binary NAME.so (NAME_effect with the effect core and the one
# adapter, framework/lv2/lv2_adapter.cpp, exporting lv2_descriptor and nothing else) and
# its description, written at build time by NAME_lv2_ttl from the effect's own
# descriptions (framework/lv2/lv2_ttl.cpp). The URI is urn:fxsuite:NAME; the binary and
# the description both take it from FX_LV2_URI. The effect's folder holds lv2_ports.txt,
# the index and symbol of every port as released: the build fails where the effect's ports
# differ from it, so that a port is never renamed or moved unnoticed (hosts keep sessions
# by symbol and index). A new port goes after the others, with its line added at the end.
#
# BENCH_ONLY: build/bench/NAME.lv2, for the benchmark alone: not in build/lv2, where the
# tests, the demo and the LV2 checks find the bundles, not among FX_LV2_BUNDLES, not
# installed, and held to no port table (no host keeps sessions of it). Its URI,
# urn:fxsuite:bench:TAG:NAME, carries a tag of the build folder: the benchmark loads other
# builds' bundles of the same effect beside this one's into one LV2 world, where a URI
# names one plug-in only.
#
# EDITOR: the effect's own editor (NAME_editor) is also the bundle's user interface for
# X11, the binary NAME_ui.so (target NAME_lv2_ui: the effect and its editor with the UI
# adapter, framework/lv2/lv2_ui_adapter.cpp, exporting lv2ui_descriptor and nothing
# else), URI urn:fxsuite:NAME#ui; the description names it.
function(fx_add_lv2_bundle name)
  cmake_parse_arguments(ARG "EDITOR;BENCH_ONLY" "REVISION" "LIBRARIES;EDITOR_LIBRARIES" ${ARGN})
  set(lv2_source ${PROJECT_SOURCE_DIR}/framework/lv2)
  set(bundle ${FX_LV2_DIR}/${name}.lv2)
  set(uri "urn:fxsuite:${name}")
  # The ports as released, index and symbol: the description is not written where the
  # effect's ports differ from them.
  set(ports ${CMAKE_CURRENT_SOURCE_DIR}/lv2_ports.txt)
  set(ports_arguments --ports ${ports})
  if(ARG_BENCH_ONLY)
    string(SHA1 build_tag "${CMAKE_BINARY_DIR}")
    string(SUBSTRING ${build_tag} 0 12 build_tag)
    set(bundle ${CMAKE_BINARY_DIR}/bench/${name}.lv2)
    set(uri "urn:fxsuite:bench:${build_tag}:${name}")
    set(ports "")
    set(ports_arguments "")
  endif()

  add_library(${name}_lv2 MODULE ${lv2_source}/lv2_adapter.cpp ${lv2_source}/lv2_ports.cpp
              ${PROJECT_SOURCE_DIR}/framework/core/loaded_module.cpp)
  target_link_libraries(${name}_lv2 PRIVATE ${name}_effect fxcore_r${ARG_REVISION}
                        ${ARG_LIBRARIES} fxmessagebox_sink PkgConfig::LV2 ${CMAKE_DL_LIBS})
  target_include_directories(${name}_lv2 PRIVATE ${lv2_source})
  target_compile_definitions(${name}_lv2 PRIVATE FX_LV2_URI="${uri}")
  set_target_properties(${name}_lv2 PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${bundle})
  fx_lv2_binary_properties(${name}_lv2 ${lv2_source}/exports.map)

  set(ui_arguments "")
  if(ARG_EDITOR)
    add_library(${name}_lv2_ui MODULE ${lv2_source}/lv2_ui_adapter.cpp
                ${lv2_source}/lv2_ports.cpp ${PROJECT_SOURCE_DIR}/framework/core/loaded_module.cpp)
    target_link_libraries(${name}_lv2_ui PRIVATE ${name}_effect ${name}_editor
                          fxcore_r${ARG_REVISION} ${ARG_LIBRARIES} ${ARG_EDITOR_LIBRARIES}
                          fxmessagebox_sink PkgConfig::LV2 ${CMAKE_DL_LIBS})
    target_include_directories(${name}_lv2_ui PRIVATE ${lv2_source})
    target_compile_definitions(${name}_lv2_ui PRIVATE FX_LV2_URI="${uri}")
    set_target_properties(${name}_lv2_ui PROPERTIES
      OUTPUT_NAME ${name}_ui LIBRARY_OUTPUT_DIRECTORY ${bundle})
    fx_lv2_binary_properties(${name}_lv2_ui ${lv2_source}/ui_exports.map)
    set(ui_arguments --ui ${name}_ui.so)
  endif()

  add_executable(${name}_lv2_ttl ${lv2_source}/lv2_ttl.cpp ${lv2_source}/lv2_ports.cpp)
  target_link_libraries(${name}_lv2_ttl PRIVATE ${name}_effect fxcore_r${ARG_REVISION}
                        ${ARG_LIBRARIES} fxmessagebox_sink ${CMAKE_DL_LIBS})
  target_include_directories(${name}_lv2_ttl PRIVATE ${lv2_source})
  target_compile_definitions(${name}_lv2_ttl PRIVATE FX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                             FX_VERSION_MICRO=${PROJECT_VERSION_PATCH} FX_LV2_URI="${uri}")

  # presets.ttl is written, or removed, with the others; the manifest names it. The
  # descriptions are those of the effect as built for the target, so a cross build runs
  # the program in the target's emulator (cmake/toolchains/aarch64-linux-gnu.cmake).
  set(run_on_target "")
  if(CMAKE_CROSSCOMPILING)
    set(run_on_target ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_custom_command(
    OUTPUT ${bundle}/manifest.ttl ${bundle}/${name}.ttl
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${run_on_target} $<TARGET_FILE:${name}_lv2_ttl> ${name} ${bundle} ${ui_arguments}
            ${ports_arguments}
    DEPENDS ${name}_lv2_ttl ${ports}
    COMMENT "Describing the LV2 bundle ${name}.lv2")
  add_custom_target(${name}_lv2_bundle ALL DEPENDS ${bundle}/manifest.ttl ${bundle}/${name}.ttl)
  add_dependencies(${name}_lv2_bundle ${name}_lv2)
  if(ARG_EDITOR)
    add_dependencies(${name}_lv2_bundle ${name}_lv2_ui)
  endif()

  if(ARG_BENCH_ONLY)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY FX_LV2_BUNDLES ${name})
  install(DIRECTORY ${bundle} DESTINATION ${FX_LV2_INSTALL_DIR})
endfunction()

function(fx_add_plugin name)
  cmake_parse_arguments(ARG "BENCH_ONLY" "REVISION"
                        "SOURCES;LIBRARIES;LV2_LIBRARIES;EDITOR_SOURCES;EDITOR_LIBRARIES" ${ARGN})
  set(output_directory ${FX_PLUGIN_DIR})
  if(ARG_BENCH_ONLY)
    set(output_directory ${CMAKE_BINARY_DIR}/bench)
  endif()
  add_library(${name}_effect OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_effect PUBLIC fxcore_r${ARG_REVISION})
  set_target_properties(${name}_effect PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name}_effect PRIVATE -fno-exceptions -fno-rtti)

  set(editor_objects "")
  if(ARG_EDITOR_SOURCES)
    add_library(${name}_editor OBJECT ${ARG_EDITOR_SOURCES})
    target_link_libraries(${name}_editor PUBLIC ${name}_effect)
    set_target_properties(${name}_editor PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${name}_editor PRIVATE -fno-exceptions -fno-rtti)
    set(editor_objects ${name}_editor ${ARG_EDITOR_LIBRARIES})
  endif()

  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/framework/record/module_entry.cpp
              ${PROJECT_SOURCE_DIR}/framework/core/loaded_module.cpp)
  if(NOT ARG_EDITOR_SOURCES)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/framework/record/no_editor.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${name}_effect ${editor_objects}
                        fxlegacy_r${ARG_REVISION} ${ARG_LIBRARIES} ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE FX_MODULE_EXPORTS_MAIN)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${output_directory}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(WIN32)
    # The module definition names the one export; the runtimes are linked in statically
    # (see cmake/toolchains) and export nothing.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/framework/record/exports.def)
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols -Wl,--exclude-libs,ALL
                        $<$<CONFIG:Release>:-s>)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/record/exports.map -Wl,--exclude-libs,ALL)
  endif()
  if(NOT WIN32 AND FX_SANITIZE MATCHES "thread")
    # Under the thread sanitizer a module stays loaded once loaded. Unloaded and loaded
    # again at the same address, its module-wide tables and states would be built anew
    # where the last load's threads used them, which the sanitizer cannot tell apart from
    # a race. Hosts unload the real modules as usual.
    target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  endif()
  if(NOT FX_SANITIZE AND NOT FX_FUZZ)
    # A host may be built against another C++ runtime: carry ours inside.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
    target_compile_definitions(${name} PRIVATE FX_OWN_CXX_RUNTIME)
  endif()
  if(NOT ARG_BENCH_ONLY)
    set_property(GLOBAL APPEND PROPERTY FX_PLUGINS ${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${FX_PLUGIN_INSTALL_DIR})
  endif()

  if(FX_LV2)
    if(NOT DEFINED ARG_LV2_LIBRARIES)
      set(ARG_LV2_LIBRARIES ${ARG_LIBRARIES})
    endif()
    set(bundle_options "")
    if(ARG_EDITOR_SOURCES)
      list(APPEND bundle_options EDITOR EDITOR_LIBRARIES ${ARG_EDITOR_LIBRARIES})
    endif()
    if(ARG_BENCH_ONLY)
      list(APPEND bundle_options BENCH_ONLY)
    endif()
    fx_add_lv2_bundle(${name} REVISION ${ARG_REVISION} ${bundle_options}
                      LIBRARIES ${ARG_LV2_LIBRARIES})
  endif()
endfunction()
