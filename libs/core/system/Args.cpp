// Command-line copy.
#include "core/system/Args.h"

namespace mrv {

Args ParseCommandLine(int argc, const char* const* argv) {
  Args args;
  if (argc <= 0 || !argv) return args;
  args.Reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.Append(argv[i]);
  return args;
}

}  // namespace mrv
