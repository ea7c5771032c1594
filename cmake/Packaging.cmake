# cpack -G DEB: a Debian package of the installed files, dependencies
# computed from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME kardelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kardelo developers")
set(CPACK_PACKAGE_CONTACT "Kardelo Maintainers <maintainers@kardelo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "experimental variogram analysis of x-y-z sample data")
# The extended description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kardelo reads an x-y-z text file of samples, bins every pair of points by
separation and shows the semivariance against distance, with a model curve
fitted by eye or by weighted least squares and a printable one-page report.

It bins millions of points on every core, computes directional variograms
and the robust Cressie-Hawkins estimator, exports CSV and graphs, and comes
with kardelo-batch for scripts.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kardelo Maintainers <maintainers@kardelo.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kardelo.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces of the window and the report (Liberation Sans, Serif and Mono,
# metric-compatible with Arial, Times New Roman and Courier New); the
# libraries' dependencies are added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation")
# The report module lives in lib/kardelo; dpkg-shlibdeps needs to know it is private.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/lib/kardelo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
