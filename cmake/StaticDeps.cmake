# The console starts for every `orvek-ziru --version` or one-shot command, and
# each shared library costs the loader time at start-up. Where Debian ships a
# static archive next to the shared object, programs link the archive instead.
function(orvek_prefer_static_archive target libname)
  find_library(_orvek_static_${libname} NAMES lib${libname}.a)
  if(_orvek_static_${libname})
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${_orvek_static_${libname}}")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_DIRECTORIES "")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS "")
  endif()
endfunction()

orvek_prefer_static_archive(PkgConfig::UTF8PROC utf8proc)
