// The one fact of the platform that code which touches neither the disk nor
// the console needs: the separator of the paths it names.
#pragma once

namespace platform {

// The separator this platform writes into paths: '\\' on Windows, '/' elsewhere.
extern const char kPathSeparator;

}  // namespace platform
