# Read by cpack for each generator. An archive unpacks into one folder,
# vantrex-VERSION-SYSTEM, whichever of its parts it holds; a Debian package
# holds its files at their install paths.
if(CPACK_GENERATOR MATCHES "ZIP|TGZ|TXZ|TBZ2|7Z")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
