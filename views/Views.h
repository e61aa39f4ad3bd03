#pragma once

// Every view at once, for the window and the command line that use them all.
#include "views/ImportView.h"
#include "views/PlanView.h"
#include "views/Probe.h"
#include "views/ProfileView.h"
#include "views/Shade.h"
