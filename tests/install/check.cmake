# Installs the build into a fresh prefix, checks that the tool, both
# libraries, their headers and the package file are there, then builds and
# runs a small project against the prefix alone.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -DCONSUMER=<project>
#         -DCXX=<compiler> [-DLAUNCHER=<compiler launcher>] -P check.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
include(GNUInstallDirs)
foreach(path ${CMAKE_INSTALL_BINDIR}/TARN ${CMAKE_INSTALL_LIBDIR}/libhwx.a
             ${CMAKE_INSTALL_LIBDIR}/libdiax.a include/hwx/hwx.h include/diax/diax.h
             ${CMAKE_INSTALL_LIBDIR}/cmake/Hwx/HwxConfig.cmake)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "The install lacks ${path}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G Ninja
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
                        -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/consumer OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${WORK}/consumer/consumer COMMAND_ERROR_IS_FATAL ANY)
