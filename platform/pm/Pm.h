#pragma once
// Every declaration of the windowing services.

#include "platform/pm/PmControls.h"
#include "platform/pm/PmFileDlg.h"
#include "platform/pm/PmGpi.h"
#include "platform/pm/PmHelp.h"
#include "platform/pm/PmPrf.h"
#include "platform/pm/PmResources.h"
#include "platform/pm/PmTypes.h"
#include "platform/pm/PmWin.h"
