// A network of the test process's own, for tests that talk to the test
// signing service: a private network namespace holding only a loopback
// interface, and a private /etc/hosts that resolves the test build's service
// hosts to it. Tests run in parallel thus never fight over the service's
// compiled-in port, and need nothing from the machine's resolver.
#pragma once

// Moves the calling process into it, once; later calls do nothing. Throws
// when the namespaces cannot be made.
void enter_test_network();
