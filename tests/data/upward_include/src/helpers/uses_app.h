#pragma once
#include "platform/ok.h"
#include "app/startup.h"
