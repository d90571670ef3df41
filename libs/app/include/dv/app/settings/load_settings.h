#pragma once
// The stored settings live below the sign-in services that read them; this
// name stays for the callers that include it.
#include "dv/app/settings_store/load_settings.h"
