// The command line of `oligocloud mask`: its settings, their defaults, and the help text.
#pragma once

#include <span>
#include <string>

#include "core/masksettings.h"

enum class MaskCommand { run, help, version };

struct MaskArguments {
  MaskCommand command = MaskCommand::run;
  MaskSettings settings;
  std::string error;  // a usage error, naming the option
};

// Reads the arguments that follow "mask".
MaskArguments parse_mask_arguments(std::span<char* const> args);

extern const char kMaskUsage[];
