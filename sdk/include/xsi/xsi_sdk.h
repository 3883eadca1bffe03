// Everything of the host SDK stand-in.
#pragma once

#include "xsi/xsi_core.h"
#include "xsi/xsi_display.h"
#include "xsi/xsi_host.h"
#include "xsi/xsi_icenode.h"
#include "xsi/xsi_math.h"
#include "xsi/xsi_registration.h"
