#include "helpers/uses_app.h"
#include "generated/build_settings.h"
#include "ruvo_common.h"
