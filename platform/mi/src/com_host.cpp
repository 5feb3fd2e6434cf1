// The service process initialises COM for the providers it hosts, as the Windows service does.
#include "wbemsim.hpp"

void BecomeComHost() { wbemsim::SetComHost(true); }
