include(CMakePackageConfigHelpers)

set(package_directory ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake COMPATIBILITY SameMajorVersion)

install(TARGETS quorvel EXPORT Quorvel)
install(DIRECTORY include/quorvel TYPE INCLUDE)
install(EXPORT Quorvel NAMESPACE Quorvel:: FILE QuorvelConfig.cmake DESTINATION ${package_directory})
install(FILES ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake DESTINATION ${package_directory})
