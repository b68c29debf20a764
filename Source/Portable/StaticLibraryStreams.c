/* The static archives of libpng and libjpeg that Debian ships are position-independent for
   programs, not for shared modules: they read libc's `stderr` through a direct PC-relative load,
   which a plug-in module cannot have resolved against libc. cmake/Portable.cmake links copies of
   the archives in which that reference is renamed to this module-local variable, set to libc's
   stream when the module loads (the libraries write to it only in their default error handlers,
   which the framework replaces). */
#include <stdio.h>

__attribute__((visibility("hidden"))) FILE* tavimore_static_stderr;

__attribute__((constructor)) static void tavimore_static_streams_init (void)
{
    tavimore_static_stderr = stderr;
}
