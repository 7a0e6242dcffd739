#include "helpers/uses_app.h"
#include "platform/ok.h"
