// The text of --help.
#pragma once

namespace bytewarp {

extern const char* const kHelpText;

}  // namespace bytewarp
