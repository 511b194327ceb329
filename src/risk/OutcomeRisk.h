#pragma once

// The overtime-risk figures that the structured outputs add to a result or
// invalid line are the risk engine's own structures (TLineRisk, TORRisk):
// rendering only writes them.
#include "risk/Risk.h"
