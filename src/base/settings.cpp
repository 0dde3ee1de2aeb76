// The settings, filled by start-up from the options and read by every layer.
#include "base/settings.h"

namespace morvenix {

settings_state settings;

}  // namespace morvenix
