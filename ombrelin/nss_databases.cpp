#include "nss_databases.h"

// Filled in by the registration work: until then no database is found.
std::vector<NssDatabase> find_nss_databases(const std::string&) { return {}; }

RegistrationState query_registration(const NssDatabase&, const std::string&) { return {}; }
