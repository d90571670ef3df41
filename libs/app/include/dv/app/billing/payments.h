#pragma once
// The payment rows live with the order's other records, below the areas that
// read them; this name stays for the callers that include it.
#include "dv/app/order_records/payments.h"
