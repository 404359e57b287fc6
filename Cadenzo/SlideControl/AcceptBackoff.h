#pragma once

// The accept loops of the bridge server and of the remote listener pause alike.
#include "CadenzoKit/AcceptBackoff.h"
