// The text of --help, and the usage text shown when a command is refused.
#pragma once

namespace bytewarp {

extern const char* const kHelpText;
extern const char* const kUsageText;

}  // namespace bytewarp
