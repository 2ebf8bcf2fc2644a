// The checks of `ombrelin status`, one function per concern, each adding
// its lines to the report. They ask the module's own units, so that what
// they report is what the module will do.
#pragma once

#include <cstdint>
#include <string>

#include "report.h"

// $HOME/.config/ombrelin/.
void check_configuration_dir(Report& report);

// Every entry of the certificate directory as the module lists it, and
// whether any certificate can sign (report.can_sign).
void check_certificates(Report& report);

// The environment "ambiente" selects, its service host and its machine
// identifier file.
void check_environment(Report& report);

// The service host of the environment, as C_Sign obtains it.
std::string service_host(int32_t code);

// The answer profile the "perfil" file selects, and who needs the
// compatible one.
void check_profile(Report& report);

// The diagnostic log's path, size and last lines.
void check_log(Report& report);

// Whether the module at module_path is registered in each NSS database of
// the user and in p11-kit's module configuration.
void check_registration(Report& report, const std::string& module_path);

// A TLS connection to the selected environment's service, made with the
// module's own channel code; no request is sent.
void check_online(Report& report);
