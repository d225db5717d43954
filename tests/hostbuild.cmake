# A host program that sees only the public contract header and links only
# Qt 5 Core: proves the contract is header-only and self-contained. Built with
# the oldest standard Qt 5 accepts, since hosts are built apart from us.
add_executable(vxcam_hostbuild ${CMAKE_CURRENT_LIST_DIR}/hostbuild/host.cpp)
target_include_directories(vxcam_hostbuild PRIVATE ${PROJECT_SOURCE_DIR}/src/vxcamera/include)
target_link_libraries(vxcam_hostbuild PRIVATE Qt5::Core)
set_target_properties(vxcam_hostbuild PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS OFF AUTOMOC OFF)
add_test(NAME HostBuild.ContractHeaderAloneBuildsAndRuns COMMAND vxcam_hostbuild)
