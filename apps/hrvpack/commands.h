#pragma once
// The verbs, each a small function over the archive library. They return the
// exit code and write through `output`.

#include "apps/hrvpack/command_line.h"
#include "apps/hrvpack/output.h"

namespace mirelune::hrvpack {

int RunList(const CommandLine& options, const Output& output);
int RunVerify(const CommandLine& options, const Output& output);
int RunExtract(const CommandLine& options, const Output& output);
int RunCreate(const CommandLine& options, const Output& output);
int RunAdd(const CommandLine& options, const Output& output);
int RunCompact(const CommandLine& options, const Output& output);
int RunRecover(const CommandLine& options, const Output& output);

}  // namespace mirelune::hrvpack
