// The cloud driver: cloud construction from the oligo count file and genome dissection.
#pragma once

#include <string>

// Read the cloud settings from the control file and run the switched-on stages. Returns 1
// when they succeeded or are switched off, -1 when the control file or a stage failed
// (the failure is printed).
int orvelsdissection(const std::string& pchControlfile);
