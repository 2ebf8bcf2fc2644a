// Where the installed module lies, worked out from where this program lies:
// the two are installed under one prefix (bin/ and lib/<multiarch>/pkcs11/),
// whatever prefix `cmake --install` or the package chose.
#pragma once

#include <string>

// PREFIX/lib/<multiarch>/pkcs11/libombrelinp11.so, PREFIX being the parent
// of the directory that holds this program; empty when /proc/self/exe
// cannot be read.
std::string installed_module_path();
